#pragma once

#include "plugin/editor/AnalyserSettings.h"
#include "plugin/editor/EditorContext.h"
#include "plugin/editor/EditorTrace.h"
#include "plugin/editor/PeerList.h"
#include "common/ProductFolders.h"
#include "plugin/editor/SnapshotShelf.h"
#include "plugin/editor/frames/SpectrumFrame.h"
#include <functional>

namespace kestrine
{
// What the editor keeps for the page beside the meters: the analyser settings, the peer and
// snapshot lists, the spectrum frame with its analysers, and the trace. Shared by the peer,
// snapshot, spectrum and debug features, and by later features that take part in them (the
// snapshot capture, the Live experiments). Message thread only.
class EditorAnalysis
{
public:
    struct Places
    {
        juce::File snapshots = snapshotsFolder();
        juce::File debug = productFolder().getChildFile ("debug");
    };

    EditorAnalysis (EditorContext&, Places, EditorTrace::WallClock);

    EditorContext& context;
    const Places places;
    EditorTrace trace;
    AnalyserSettings settings;
    PeerList peers;
    SnapshotShelf snapshots;
    SpectrumFrame spectrum;

    // The Live experiment's state for debug dumps; installed by the experiment feature.
    std::function<juce::var()> describeExperiment;
    juce::var experimentState() const;

    JUCE_DECLARE_NON_COPYABLE (EditorAnalysis)
};
} // namespace kestrine
