#pragma once

#include "plugin/editor/EditorFunctionTable.h"
#include <quor_dsp.h>
#include <functional>
#include <memory>
#include <vector>

namespace kestrine
{
class EditorState;
struct SnapshotCaptureStatus;

// What a tick hands to the features that run after its frames.
struct EditorTickFrames
{
    const QuorMeters& meters; // the record the meters frame was built from
    bool referenceActive;
    bool spectrumBuilt; // the spectrum frame was due and built in this tick
};

// The one way a job of the editor joins it: a feature registers its native functions, may
// take part in the tick, may add to the spectrum frame, and may add to the snapshot state and
// the debug dump. It is made with the editor's EditorState, lives as long as the editor and
// goes before the web view, so whatever it owns (analysers, child processes) goes first.
//
// Every hook runs on the message thread; the tick's hooks only while the page is showing.
// Features run each hook in the order of the feature list (EditorFeatures.cpp).
class EditorFeature
{
public:
    virtual ~EditorFeature() = default;

    // Once, before the web view is built.
    virtual void defineFunctions (EditorFunctionTable&) {}

    // Tick: before any frame is built.
    virtual void beforeFrames() {}
    // Tick: after the meters frame, and the spectrum frame when it was due, were emitted.
    virtual void afterFrames (const EditorTickFrames&) {}

    // Inside the spectrum frame: after the analysers and the key capture have read this
    // frame's audio, before the reference snapshot is loaded, so a snapshot a feature makes
    // the reference shows in the same frame.
    virtual void duringSpectrumFrame() {}

    // The snapshot state the page is given (kestrineSnapshots and its kin).
    virtual void addToSnapshotState (SnapshotCaptureStatus&) const {}

    // The state a debug dump writes: a feature sets its own keys on the object.
    virtual void addToDebugState (juce::DynamicObject&) const {}
};

// A feature that brings native functions and takes no other part.
std::unique_ptr<EditorFeature> makeFunctionsFeature (std::function<void (EditorFunctionTable&)> define);

// The editor's features in order. Owned by the EditorState, so that its frames and lists can
// ask every feature for its part.
class EditorFeatureList
{
public:
    void add (std::unique_ptr<EditorFeature>);
    void defineFunctions (EditorFunctionTable&);

    void beforeFrames();
    void afterFrames (const EditorTickFrames&);
    void duringSpectrumFrame();
    void addToSnapshotState (SnapshotCaptureStatus&) const;
    void addToDebugState (juce::DynamicObject&) const;

    // Last made, first gone: a feature may use what an earlier one set up.
    void clear();

private:
    std::vector<std::unique_ptr<EditorFeature>> features;
};
} // namespace kestrine
