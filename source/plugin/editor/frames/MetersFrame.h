#pragma once

#include "plugin/processor/BeatMarks.h"
#include "records/Transport.h"
#include "plugin/editor/frames/JsonFrameWriter.h"
#include "plugin/editor/ScopeSettings.h"
#include <juce_core/juce_core.h>
#include <quor_dsp.h>
#include <string_view>
#include <vector>

namespace kestrine
{
// The stored snapshot the spectrum frame loaded as the reference, if any.
struct ReferenceSnapshotInfo
{
    bool loaded = false;
    juce::String name;
    float rms = 0.0f, peak = 0.0f;
};

// Running averages of the editor's own work in milliseconds; a tick's costs show in the next
// frame.
struct EditorCosts
{
    double tickMs = 0.0;     // whole tick
    double metersMs = 0.0;   // start of the tick to the end of the meters event
    double spectrumMs = 0.0; // spectrum frame
    double peersMs = 0.0;    // peer traces inside the spectrum frame
};

// Everything a meters frame shows besides the meter record, read once per tick.
struct MetersFrameInputs
{
    const QuorEngine* engine = nullptr;
    double sampleRate = 48000.0;
    TransportSnapshot transport;
    const BeatMarks* beatMarks = nullptr;
    int referenceSource = 0; // last block: 0 none, 1 side-chain, 2 peer
    juce::String referencePeerName;
    ReferenceSnapshotInfo referenceSnapshot;
    EditorCosts costs;
    ScopeValues scope;
};

// Writes the payload of the meters event as JSON text. Its buffers, the text's included, are
// made once and reused, so a frame costs the engine copies and the writing.
class MetersFrameBuilder
{
public:
    static constexpr int scopeFrames = 512;

    MetersFrameBuilder();

    // The frame's text, valid until the next build.
    std::string_view build (const QuorMeters& meters, bool referenceActive, const MetersFrameInputs& inputs);

private:
    std::vector<float> scope, wave, waveReference;
    JsonFrameWriter writer;
};
} // namespace kestrine
