/*
 * Finds the beats that start inside an audio block and stores their scope-ring frames, one row per
 * beat of the bar. Beat numbers are counted from the timeline's zero to find the beats, then from
 * the bar start to choose the row; planWaveWindow later searches a row backwards from its newest
 * entry.
 */
#include "plugin/processor/BeatMarks.h"
#include <algorithm>
#include <cmath>

namespace kestrine
{
namespace
{
constexpr std::int64_t scopeRingFrames = 524288;
constexpr std::int64_t maxBeatsPerBlock = 64;
} // namespace

void BeatMarks::clear() noexcept
{
    for (int k = 0; k < beatsKept; ++k)
    {
        for (auto& mark : marks[k])
            mark.store (-1, std::memory_order_relaxed);
        newest[k].store (0, std::memory_order_relaxed);
    }
}

void recordBeatMarks (const BeatClock& clock, BeatMarks& table) noexcept
{
    const auto sr = std::max (clock.sampleRate, 1.0);
    const auto beatLen = 4.0 / std::max (1, clock.denominator);
    const auto qps = clock.bpm / 60.0 / sr;
    const auto n = clock.numSamples;
    const auto endPpq = clock.ppq + n * qps;

    // Positions too large for whole beat numbers carry no usable beat grid.
    if (! (clock.bpm > 0 && qps > 0) || ! std::isfinite (endPpq) || ! std::isfinite (clock.barStartPpq)
        || std::abs (clock.ppq / beatLen) > 1.0e15)
        return;

    const auto first = (std::int64_t) (clock.ppq / beatLen);
    // The small allowance keeps a beat the block starts on: a quotient of 8.0000000001 still gives
    // 8, not 9, and its slightly negative offset rounds to 0.
    const auto b = (std::int64_t) std::ceil (clock.ppq / beatLen - 0.000001);
    const auto beatsInBar = (std::int64_t) std::max (1, clock.numerator);

    for (auto j = b; (double) j * beatLen < endPpq && j < first + maxBeatsPerBlock; ++j)
    {
        const auto beatPpq = (double) j * beatLen;
        const auto offset = std::llround ((beatPpq - clock.ppq) / qps);
        if (offset < 0 || offset >= n)
            continue;

        // In 4/4 with the bar starting at 8, a beat at 12 wraps to row 0, the next downbeat; one
        // at 7 gives -1 and is lifted to 3.
        auto k = std::llround ((beatPpq - clock.barStartPpq) / beatLen) % beatsInBar;
        if (k < 0)
            k += beatsInBar;
        if (k >= BeatMarks::beatsKept)
            continue;

        const auto w = (table.newest[k].load (std::memory_order_relaxed) + 1) % BeatMarks::marksPerBeat;
        const auto frame = ((std::int64_t) clock.scopePosition + offset) % scopeRingFrames;
        table.marks[k][w].store (frame, std::memory_order_relaxed);
        table.newest[k].store (w, std::memory_order_relaxed);
    }
}
} // namespace kestrine
