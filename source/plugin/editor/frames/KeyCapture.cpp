/*
 * Sums chroma frames over a set time and then estimates the key from the total. start clears the
 * sums, addFrame adds to them until the time is up and stores the result, and describe reports
 * progress and the last result. A new start leaves that result in place, so describe goes on
 * giving the earlier key until the next capture ends.
 */
#include "plugin/editor/frames/KeyCapture.h"
#include "plugin/editor/PageValues.h"

#include <quor_dsp.h>
#include <algorithm>
#include <numeric>

namespace kestrine
{
void KeyCapture::start (std::uint32_t now) noexcept
{
    capturing = true;
    startMs = now;
    sums.fill (0.0);
}

void KeyCapture::addFrame (const float* chroma12, std::uint32_t now, int lengthMs) noexcept
{
    if (! capturing)
        return;

    // A frame without chroma adds nothing, but the time check below still runs.
    for (size_t i = 0; i < 12 && chroma12 != nullptr; ++i)
        sums[i] += static_cast<double> (chroma12[i]);

    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xfffffff0 to 0x10
    // is 32 ms.
    if (static_cast<std::uint32_t> (now - startMs) < static_cast<std::uint32_t> (std::max (lengthMs, 0)))
        return;

    capturing = false;
    const auto total = std::accumulate (sums.begin(), sums.end(), 0.0);
    Result r;
    // Scaled to shares that sum to 1, so length and loudness drop out; a near-zero total gives
    // zeros instead of a division.
    for (size_t i = 0; i < 12; ++i)
        r.chroma[i] = total > 1e-9 ? static_cast<float> (sums[i] / total) : 0.0f;

    float correlation = 0.0f, margin = 0.0f;
    std::uint32_t runnerUp = 0;
    r.index = static_cast<int> (quor_key_estimate (r.chroma.data(), &correlation, &margin, &runnerUp));
    r.runnerUp = static_cast<int> (runnerUp);
    r.correlation = correlation;
    r.margin = margin;
    r.valid = total > 1e-6;
    last = r;
}

juce::var KeyCapture::describe (std::uint32_t now, int lengthMs) const
{
    // The length counts as at least 1 to avoid dividing by zero; 1500 of 6000 ms gives 0.25.
    const auto progress = capturing ? std::min (1.0, static_cast<double> (static_cast<std::uint32_t> (now - startMs))
                                                         / static_cast<double> (std::max (lengthMs, 1)))
                                    : 0.0;
    auto* key = new juce::DynamicObject();
    key->setProperty ("capturing", capturing);
    key->setProperty ("progress", progress);
    key->setProperty ("valid", last.valid);
    key->setProperty ("index", last.index);
    key->setProperty ("runnerUp", last.runnerUp);
    key->setProperty ("correlation", last.correlation);
    key->setProperty ("margin", last.margin);
    key->setProperty ("chroma", floatsToVar (last.chroma.data(), last.chroma.size()));
    return juce::var (key);
}
} // namespace kestrine
