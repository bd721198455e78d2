// Loudness of a stretch of the main ring: a Loudness of its own, fed from the ring by its holder.
// It starts from silence, as a meter reading the stretch saved to a file would: the filters and
// the true-peak interpolator hold nothing of the audio before.
#include <algorithm>
#include <cmath>

#include "engine.h"
#include "loudness.h"
#include "quor_dsp.h"
#include "scope.h"

struct QuorStretchLoudness
{
    static constexpr std::uint64_t kChunk = 4096;

    quor::Loudness loudness;
    float rate = 48000.0f;
    std::uint64_t next = 0; // ring frame to read next
    std::uint64_t frames = 0, skipped = 0;
    float interleaved[2 * kChunk];
    float left[kChunk], right[kChunk];

    // Copies `count` (at most kChunk) ring frames from `start` into left and right.
    void copy (const QuorEngine& engine, std::uint64_t start, std::uint64_t count)
    {
        engine.main_ring().copy_raw (interleaved, start, count);
        for (std::uint64_t i = 0; i < count; ++i)
        {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
    }

    void restart (const QuorEngine& engine)
    {
        rate = engine.sample_rate();
        loudness.prepare (rate);
        next = engine.scope_position();
        frames = skipped = 0;
    }

    std::uint64_t follow (const QuorEngine& engine)
    {
        if (std::fabs (engine.sample_rate() - rate) > 0.5f)
        {
            restart (engine);
            return 0;
        }
        const std::uint64_t position = engine.scope_position();
        std::uint64_t due = (position - next) & quor::Scope::kMask;
        if (due > quor::Scope::kCapacity)
        {
            // Older frames may be under the writer already: keep to the ones that are safe.
            skipped += due - quor::Scope::kCapacity;
            next = (position + quor::Scope::kFrames - quor::Scope::kCapacity) & quor::Scope::kMask;
            due = quor::Scope::kCapacity;
        }
        for (std::uint64_t done = 0; done < due;)
        {
            const std::uint64_t n = std::min (due - done, kChunk);
            copy (engine, next + done, n);
            loudness.process (left, right, static_cast<int> (n));
            done += n;
        }
        next = (next + due) & quor::Scope::kMask;
        frames += due;
        return due;
    }
};

extern "C" {

QuorStretchLoudness* quor_stretch_loudness_create (const QuorEngine* engine) noexcept
{
    auto* measure = new QuorStretchLoudness(); // out of memory ends the process (noexcept)
    if (engine != nullptr) measure->restart (*engine);
    return measure;
}

void quor_stretch_loudness_destroy (QuorStretchLoudness* measure) noexcept { delete measure; }

void quor_stretch_loudness_restart (QuorStretchLoudness* measure, const QuorEngine* engine) noexcept
{
    if (measure != nullptr && engine != nullptr) measure->restart (*engine);
}

uint64_t quor_stretch_loudness_follow (QuorStretchLoudness* measure, const QuorEngine* engine) noexcept
{
    return measure != nullptr && engine != nullptr ? measure->follow (*engine) : 0;
}

void quor_stretch_loudness_read (const QuorStretchLoudness* measure, QuorStretchLoudnessReadings* out) noexcept
{
    if (measure == nullptr || out == nullptr) return;
    const quor::LoudnessReadings r = measure->loudness.readings();
    *out = QuorStretchLoudnessReadings { measure->frames, measure->skipped, r.lufsI, r.lra, r.maxTruePeak };
}

} // extern "C"
