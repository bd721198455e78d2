#pragma once

#include <atomic>
#include <cstdint>

namespace kestrine
{
// Where recent beats lie in the engine's main scope ring: per beat of the bar (0 is the
// downbeat; beats 16 and later of very long bars are not kept) a ring of the 8 newest ring
// frame indexes, -1 for an empty entry. Written by the audio thread, read by the editor.
struct BeatMarks
{
    static constexpr int beatsKept = 16;
    static constexpr int marksPerBeat = 8;

    std::atomic<std::int64_t> marks[beatsKept][marksPerBeat];
    std::atomic<int> newest[beatsKept]; // index of each row's newest entry

    BeatMarks() noexcept { clear(); }
    void clear() noexcept;
};

// One block's place on the host timeline, as the audio callback saw it.
struct BeatClock
{
    double ppq = 0; // block start, quarter notes
    double bpm = 0;
    double barStartPpq = 0; // start of the current bar, quarter notes
    int numerator = 4;
    int denominator = 4;
    double sampleRate = 48000;
    int numSamples = 0;
    std::uint64_t scopePosition = 0; // main-ring frame that receives the block's first sample
};

// Records every beat that falls inside the block (at most 64 per block).
void recordBeatMarks (const BeatClock& clock, BeatMarks& table) noexcept;
} // namespace kestrine
