#pragma once

#include "plugin/editor/EditorClock.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/frames/MetersFrame.h"
#include "plugin/editor/ScopeSettings.h"
#include <atomic>

class KestrineAudioProcessor;

namespace kestrine
{
// The editor state that its native functions and tick steps share. Message thread, except
// the atomics, which are flags or settings read whole.
struct EditorContext
{
    EditorContext (KestrineAudioProcessor& p, EventSink& sink, EditorClock& c) : processor (p), events (sink), clock (c) {}

    KestrineAudioProcessor& processor;
    EventSink& events; // to the page
    EditorClock& clock;

    ScopeSettings scope;                           // set by the page, read by every tick
    std::atomic<int> spectrumRefreshMs { 60 };     // interval of the spectrum frame (analyser settings)
    std::atomic<bool> resetPeakRequest { false };  // taken, with an exchange, by the next spectrum frame
    ReferenceSnapshotInfo referenceSnapshot;       // kept up to date by the spectrum frame
    EditorCosts costs;                             // the tick's; peersMs is the spectrum frame's

    JUCE_DECLARE_NON_COPYABLE (EditorContext)
};
} // namespace kestrine
