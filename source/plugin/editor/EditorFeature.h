#pragma once

#include "plugin/editor/EditorFunctionTable.h"
#include <quor_dsp.h>

namespace kestrine
{
// One job of the editor beside the meters event: a group of native functions and the tick
// steps that go with them (peers, analyser settings and the spectrum frame, the Live link,
// the assistant, debug dumps ...). A feature is made with the editor's EditorContext, lives
// as long as the editor and is destroyed before the web view, so whatever it owns (analysers,
// child processes) goes first. Each hook runs on the message thread, only while the page is
// showing, in the order below; features run each step in the order of the feature list
// (EditorFeatures.cpp).
class EditorFeature
{
public:
    virtual ~EditorFeature() = default;

    // Once, before the web view is built.
    virtual void defineFunctions (EditorFunctionTable&) {}

    // Tick, first step: refresh the peer list when the registry changed.
    virtual void refreshPeerList() {}
    // After the meters event, with the same meter record: Find my track, then the experiment.
    virtual void findMyTrackStep (const QuorMeters&) {}
    virtual void experimentStep (const QuorMeters&) {}
    // Last, when the spectrum refresh interval has passed: the spectrum frame, which runs the
    // key capture and the snapshot-capture step inside it.
    virtual void spectrumFrame (bool /*referenceActive*/) {}
};
} // namespace kestrine
