#pragma once

#include "common/FolderOpener.h"
#include "common/ProductFolders.h"
#include "common/TraceLog.h"
#include "plugin/editor/AnalyserSettings.h"
#include "plugin/editor/EditorClock.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/EditorFeature.h"
#include "plugin/editor/PeerList.h"
#include "plugin/editor/ScopeSettings.h"
#include "plugin/editor/SnapshotShelf.h"
#include "plugin/editor/frames/MetersFrame.h"
#include "plugin/editor/frames/SpectrumFrame.h"
#include <atomic>
#include <memory>

class KestrineAudioProcessor;

namespace kestrine
{
// What the editor takes from outside besides the processor: its folders, the wall clock of
// its trace and the way it shows a folder. The defaults are the program's own; tests give
// theirs.
struct EditorEnvironment
{
    juce::File snapshots = snapshotsFolder();
    juce::File debug = productFolder().getChildFile ("debug");
    TraceLog::WallClock wallClock = []
    { return juce::Time::getCurrentTime(); };
    std::shared_ptr<FolderOpener> opener = std::make_shared<DesktopFolderOpener>();
};

// The one state of the editor that its features, frames and tick share: the page's settings,
// the peer and snapshot lists, the spectrum frame with its analysers, the trace, the costs
// and the features themselves. Message thread, except the atomics, which are flags or
// settings read whole.
class EditorState
{
public:
    static constexpr size_t maxTraceLines = 600;

    EditorState (KestrineAudioProcessor&, EventSink&, EditorClock&, EditorEnvironment = {});
    // The features go first: they may hold on to anything below.
    ~EditorState();

    KestrineAudioProcessor& processor;
    EventSink& events; // to the page
    EditorClock& clock;
    const EditorEnvironment environment;

    ScopeSettings scope;                          // set by the page, read by every tick
    std::atomic<int> spectrumRefreshMs { 60 };    // interval of the spectrum frame (analyser settings)
    std::atomic<bool> resetPeakRequest { false }; // taken, with an exchange, by the next spectrum frame
    ReferenceSnapshotInfo referenceSnapshot;      // kept up to date by the spectrum frame
    EditorCosts costs;                            // the tick's; peersMs is the spectrum frame's

    EditorFeatureList features;
    TraceLog trace;
    AnalyserSettings settings;
    PeerList peers;
    SnapshotShelf snapshots;
    SpectrumFrame spectrum;

    JUCE_DECLARE_NON_COPYABLE (EditorState)
};
} // namespace kestrine
