/*
 * Turns parameter indexes and raw float values into checked settings. set limits continuous values
 * and stores them in target, while modes, switches and mask bits change their fields at once.
 * smooth then moves each smoothed value towards its target, and snap copies the targets over
 * without a glide. A new target therefore shows in smoothed only after one of those two has run.
 */
#include "params.h"

#include <algorithm>
#include <cmath>

#include "quor_dsp.h"

namespace quor
{
namespace
{

int nearest (float value, int max)
{
    const float r = std::round (value); // halves away from zero
    if (r <= 0.0f) return 0;
    // Comparing before converting lets a huge value give max instead of overflowing the int: with
    // max 4, 3.4 gives 3 and 1e30 gives 4. NaN must be ruled out earlier, as set does.
    return r >= static_cast<float> (max) ? max : static_cast<int> (r);
}

bool flag (float value) { return value >= 0.5f; }

void set_bit (std::uint32_t& mask, std::uint32_t bit, float value)
{
    if (flag (value))
        mask |= 1u << bit;
    else
        mask &= ~(1u << bit);
}

} // namespace

// A rate above 1000 also keeps 0.49 * rate above the lower limits of 10 and 20 in set.
float sanitise_rate (float rate) { return (std::isfinite (rate) && rate > 1000.0f) ? rate : 48000.0f; }

Params::Params()
{
    target[kHpFreq] = 10.0f;
    target[kLpFreq] = 20000.0f;
    target[kBandFreq] = 1000.0f;
    target[kBandQ] = 2.0f;
    target[kBandDepth] = 9.0f;
    target[kXoverLow] = 300.0f;
    target[kXoverHigh] = 4160.0f;
    target[kGainLow] = 1.0f;
    target[kGainMid] = 1.0f;
    target[kGainHigh] = 1.0f;
    target[kOutputGain] = 1.0f;
    snap();
}

// The result tells the caller that the scene changed, not that a value was accepted; the other
// parameters return false.
bool Params::set (std::uint32_t index, float value, float rate)
{
    if (! std::isfinite (value) || index >= QUOR_PARAM_COUNT) return false;
    const float top = 0.49f * rate;
    auto clamp = [] (float v, float lo, float hi)
    { return std::min (std::max (v, lo), hi); };
    switch (index)
    {
        case QUOR_PARAM_HP_FREQ: target[kHpFreq] = clamp (value, 10.0f, top); break;
        // At 32000 Hz top is 15680, yet 20000 is still accepted here, so the default can be set
        // again at any rate.
        case QUOR_PARAM_LP_FREQ: target[kLpFreq] = clamp (value, 10.0f, std::max (top, 20000.0f)); break;
        case QUOR_PARAM_BAND_MODE: band_mode = nearest (value, 4); break;
        case QUOR_PARAM_BAND_FREQ: target[kBandFreq] = clamp (value, 10.0f, top); break;
        case QUOR_PARAM_BAND_Q: target[kBandQ] = clamp (value, 0.1f, 40.0f); break;
        case QUOR_PARAM_POLARITY_LEFT: polarity_left = flag (value); break;
        case QUOR_PARAM_POLARITY_RIGHT: polarity_right = flag (value); break;
        case QUOR_PARAM_MONITOR: monitor = nearest (value, 3); break;
        case QUOR_PARAM_OUTPUT_GAIN: target[kOutputGain] = clamp (value, 0.0f, 16.0f); break;
        case QUOR_PARAM_XOVER_LOW: target[kXoverLow] = clamp (value, 20.0f, top); break;
        case QUOR_PARAM_XOVER_HIGH: target[kXoverHigh] = clamp (value, 20.0f, top); break;
        case QUOR_PARAM_XOVER_SLOPE: xover_steep = flag (value); break;
        case QUOR_PARAM_XOVER_GAIN_LOW: target[kGainLow] = clamp (value, 0.0f, 16.0f); break;
        case QUOR_PARAM_XOVER_GAIN_MID: target[kGainMid] = clamp (value, 0.0f, 16.0f); break;
        case QUOR_PARAM_XOVER_GAIN_HIGH: target[kGainHigh] = clamp (value, 0.0f, 16.0f); break;
        case QUOR_PARAM_XOVER_SOLO_LOW: solo_low = flag (value); break;
        case QUOR_PARAM_XOVER_SOLO_MID: solo_mid = flag (value); break;
        case QUOR_PARAM_XOVER_SOLO_HIGH: solo_high = flag (value); break;
        case QUOR_PARAM_LEVEL_MATCH: level_match = flag (value); break;
        case QUOR_PARAM_BAND_GAIN: target[kBandDepth] = clamp (value, 0.0f, 24.0f); break;
        case QUOR_PARAM_TRAINER: trainer = flag (value); break;
        case QUOR_PARAM_TROUBLE_CUT: trouble_cut = flag (value); break;
        case QUOR_PARAM_SIMULATE:
        {
            const int s = nearest (value, 10);
            if (s == scene) return false;
            scene = s;
            return true;
        }
        default:
            // The offset from the first index is the bit number, 0 to 6 for listen and 0 to 4 for
            // trouble; an index outside both ranges changes nothing.
            if (index >= QUOR_PARAM_LISTEN_FIRST && index < QUOR_PARAM_LISTEN_FIRST + 7)
                set_bit (listen_mask, index - QUOR_PARAM_LISTEN_FIRST, value);
            else if (index >= QUOR_PARAM_TROUBLE_FIRST && index < QUOR_PARAM_TROUBLE_FIRST + 5)
                set_bit (trouble_mask, index - QUOR_PARAM_TROUBLE_FIRST, value);
            break;
    }
    return false;
}

// The distance shrinks to 0.75 of itself per call: a step from 0 to 1 gives 0.25, then 0.4375, and
// lands on the 33rd call. The glide time therefore depends on how often this is called.
void Params::smooth()
{
    for (int i = 0; i < kSmoothedCount; ++i)
    {
        const float s = smoothed[i];
        const float t = target[i];
        const float next = s + (t - s) * 0.25f;
        // Between about 1024 and 20000 the step can round back onto the old value a few
        // ulps short of the target, so an unchanged value also lands.
        smoothed[i] = (std::fabs (t - next) < 0.0001f || next == s) ? t : next;
    }
}

void Params::snap()
{
    for (int i = 0; i < kSmoothedCount; ++i) smoothed[i] = target[i];
}

} // namespace quor
