#pragma once

#include "live/LiveBridge.h"
#include "plugin/editor/EditorFeature.h"
#include "records/Transport.h"
#include <functional>
#include <memory>
#include <vector>

namespace kestrine
{
// Every feature of the editor, in the order their hooks run.
std::vector<std::unique_ptr<EditorFeature>> createEditorFeatures (EditorState&);

// The features, one file each under features/.
std::unique_ptr<EditorFeature> makeBasicFeature (EditorState&);            // info, scope, statistics reset
std::unique_ptr<EditorFeature> makePeersFeature (EditorState&);            // peers, reference, naming
std::unique_ptr<EditorFeature> makeSnapshotsFeature (EditorState&);        // stored snapshots
std::unique_ptr<EditorFeature> makeAnalyserSettingsFeature (EditorState&); // spectrum settings, key capture
std::unique_ptr<EditorFeature> makeDebugFeature (EditorState&);            // trace lines, debug dumps
std::unique_ptr<EditorFeature> makeLiveFeature (EditorState&);             // the Live link, Find my track
// The same with a bridge of the caller's (tests give one with its own folders and port).
std::unique_ptr<EditorFeature> makeLiveFeature (EditorState&, LiveBridge&);
std::unique_ptr<EditorFeature> makeAssistantFeature (EditorState&); // assistant settings, chat transcript
std::unique_ptr<EditorFeature> makeProjectFeature (EditorState&);   // set location, project notes
std::unique_ptr<EditorFeature> makeFilesFeature (EditorState&);     // the shared folders' JSON files

// What a snapshot capture reads and asks of the world: Live through the bridge, and the host's
// transport. The program's own are the processor's; tests give scripted ones.
struct SnapshotCaptureLinks
{
    std::function<void (const juce::String& type, const juce::var& params, LiveBridge::Callback, int timeoutMs)> liveRequest;
    std::function<TransportSnapshot()> hostTransport;
};
std::unique_ptr<EditorFeature> makeSnapshotCaptureFeature (EditorState&); // timed and Live-range captures
std::unique_ptr<EditorFeature> makeSnapshotCaptureFeature (EditorState&, SnapshotCaptureLinks);

struct ClaudeCodePlaces;
std::unique_ptr<EditorFeature> makeClaudeCodeFeature (EditorState&); // quorClaudeCode, the Claude Code runner
// The same looking for Claude Code and its configuration in the caller's places.
std::unique_ptr<EditorFeature> makeClaudeCodeFeature (EditorState&, ClaudeCodePlaces);
} // namespace kestrine
