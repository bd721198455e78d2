#pragma once

#include "plugin/processor/BeatMarks.h"
#include "plugin/editor/ScopeSettings.h"
#include <cstdint>

namespace kestrine
{
// Which stretch of the main scope ring the meters frame draws as its wave: a timed window
// ending now (optionally aligned on a transient), or in tempo mode a window of whole beats
// that starts on the newest beat mark of the anchor beat old enough to be complete.
struct WaveWindowInputs
{
    double sampleRate = 48000.0;
    double bpm = 0.0;
    int numerator = 4;
    int denominator = 4;
    ScopeValues scope;
    std::uint64_t ringPosition = 0;       // main ring write position, read once for this frame
    const BeatMarks* beatMarks = nullptr; // null: no marks
};

struct WaveWindowPlan
{
    static constexpr std::uint64_t points = 1200;

    std::uint64_t frames = 2;     // window length in frames
    bool anchored = false;        // copy from startFrame (a beat mark)
    std::uint64_t startFrame = 0; // only when anchored
    bool trigger = false;         // transient alignment of a timed copy
    double waveMs = 0.0;
    double waveBeats = 0.0; // 0 in timed mode

    // Longer windows arrive as min/max columns.
    bool envelope() const noexcept { return frames > points; }
};

WaveWindowPlan planWaveWindow (const WaveWindowInputs&) noexcept;
} // namespace kestrine
