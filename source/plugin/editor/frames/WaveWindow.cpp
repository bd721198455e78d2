#include "plugin/editor/frames/WaveWindow.h"

#include <quor_dsp.h>
#include <algorithm>

namespace kestrine
{
namespace
{
constexpr std::int64_t ringFrames = QUOR_SCOPE_RING_FRAMES;
constexpr std::int64_t capacity = QUOR_SCOPE_CAPACITY;
constexpr double longestTempoWindow = static_cast<double> (capacity / 2);

std::uint64_t clampedFrames (double frames, double longest) noexcept
{
    return static_cast<std::uint64_t> (std::clamp (frames, 2.0, longest));
}

// The newest mark of the beat whose window of `frames` lies wholly in the past and is not
// yet about to be overwritten; -1 when none qualifies. An empty entry ends the search.
std::int64_t findMark (const BeatMarks& marks, int beat, std::uint64_t ringPosition, std::int64_t frames) noexcept
{
    const auto newest = marks.newest[beat].load (std::memory_order_relaxed);
    const auto position = static_cast<std::int64_t> (ringPosition % ringFrames);

    for (int back = 0; back < BeatMarks::marksPerBeat; ++back)
    {
        const auto entry = ((newest - back) % BeatMarks::marksPerBeat + BeatMarks::marksPerBeat) % BeatMarks::marksPerBeat;
        const auto mark = marks.marks[beat][entry].load (std::memory_order_relaxed);
        if (mark < 0)
            break;

        const auto age = ((position - mark) % ringFrames + ringFrames) % ringFrames;
        if (age >= frames && age < capacity - frames / 4)
            return mark % ringFrames;
    }
    return -1;
}
} // namespace

WaveWindowPlan planWaveWindow (const WaveWindowInputs& in) noexcept
{
    WaveWindowPlan plan;
    const double rate = in.sampleRate >= 1000.0 ? in.sampleRate : 1000.0; // also catches not-a-number
    const int numerator = std::max (1, in.numerator);
    const int denominator = std::max (1, in.denominator);
    const double beats = in.scope.windowBars > 0.0 ? numerator * in.scope.windowBars : in.scope.windowBeats;

    if (beats > 0.0 && in.bpm > 0.0)
    {
        plan.frames = clampedFrames ((60.0 / in.bpm) * (4.0 / denominator) * beats * rate, longestTempoWindow);
        plan.waveMs = static_cast<double> (plan.frames) * 1000.0 / rate;
        plan.waveBeats = beats;

        const int beat = std::clamp (std::min (in.scope.anchorBeat, numerator), 1, BeatMarks::beatsKept) - 1;
        if (in.beatMarks != nullptr)
        {
            const auto mark = findMark (*in.beatMarks, beat, in.ringPosition, static_cast<std::int64_t> (plan.frames));
            if (mark >= 0)
            {
                plan.anchored = true;
                plan.startFrame = static_cast<std::uint64_t> (mark);
                return plan;
            }
        }

        // No complete beat yet: the same length, timed and unaligned. The frame count is kept
        // as it is; going back through milliseconds could round a frame away.
        plan.trigger = false;
        return plan;
    }

    plan.waveMs = in.scope.windowMs;
    plan.waveBeats = 0.0;
    plan.frames = clampedFrames (rate * in.scope.windowMs / 1000.0, static_cast<double> (capacity));
    // Beats set but no tempo: timed, and never aligned on a transient.
    plan.trigger = in.scope.trigger && beats <= 0.0;
    return plan;
}
} // namespace kestrine
