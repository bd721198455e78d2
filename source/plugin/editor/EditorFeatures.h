#pragma once

#include "plugin/editor/EditorFeature.h"
#include <memory>
#include <vector>

class LiveBridge;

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
} // namespace kestrine
