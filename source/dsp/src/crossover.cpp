/*
 * Splits a stereo slice into three bands and mixes them back in place with a gain and a solo
 * switch for each. check() takes the settings, clamps the two split frequencies and redesigns the
 * coefficients only when something moved. process() then runs the filters: the low and mid bands
 * go to member arrays of kSliceFrames, while the high band stays in the caller's buffers until the
 * final loop overwrites them with the mix. A call must therefore never pass more than kSliceFrames
 * frames.
 */
#include "crossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quor
{
namespace
{
// Two 4th-order Butterworth filters in cascade give an 8th-order Linkwitz-Riley.
constexpr double kSteepQ[4] = { 0.541196, 1.306563, 0.541196, 1.306563 };
} // namespace

void Crossover::check (float low_split, float high_split, bool steep, double rate, bool force)
{
    const float top = static_cast<float> (0.49 * rate);
    // When 1.05 x lo passes the top there is no valid high split; keep lo low enough.
    float lo = std::min (std::max (low_split, 20.0f), top / 1.05f);
    // The high split stays at least 5% above the low one. At 48 kHz top is 23520 Hz, so lo stops
    // at 22400; splits of 1000 and 500 come out as 1000 and 1050.
    float hi = std::min (std::max (high_split, 1.05f * lo), top);
    if (force || std::fabs (lo - low_) > 0.001f || std::fabs (hi - high_) > 0.001f || steep != steep_)
    {
        // This compares with the old slope, which design() overwrites, so it has to come first.
        // Without the clear, sections three and four would restart on memory left by an earlier
        // steep run.
        if (steep != steep_) clear();
        design (lo, hi, steep, rate);
    }
}

void Crossover::design (float low_split, float high_split, bool steep, double rate)
{
    low_ = low_split;
    high_ = high_split;
    steep_ = steep;
    sections_ = steep ? 4 : 2;
    for (int s = 0; s < sections_; ++s)
    {
        const double q = steep ? kSteepQ[s] : design::butterworth_q;
        lp_lo_[s] = design::low_pass (low_split, q, rate);
        hp_lo_[s] = design::high_pass (low_split, q, rate);
        lp_hi_[s] = design::low_pass (high_split, q, rate);
        hp_hi_[s] = design::high_pass (high_split, q, rate);
    }
}

void Crossover::clear()
{
    for (Chain* c : { &low_path_, &high_path_, &mid_path_, &top_path_, &comp_lp_, &comp_hp_ }) c->clear();
}

void Crossover::clear_if_not_finite()
{
    for (Chain* c : { &low_path_, &high_path_, &mid_path_, &top_path_, &comp_lp_, &comp_hp_ }) c->clear_if_not_finite();
}

bool Crossover::neutral() const
{
    if (solo_[0] || solo_[1] || solo_[2]) return false;
    for (float g : gain_)
        if (std::fabs (g - 1.0f) > 0.0001f) return false;
    return true;
}

template <int N>
void Crossover::run_sections (float* left, float* right, std::size_t frames)
{
    // low part, then the high split's all-pass on it (the low band)
    split<N, false> (lp_lo_, hp_lo_, low_path_, high_path_, left, right, low_l_, low_r_, left, right, frames);
    split<N, true> (lp_hi_, hp_hi_, comp_lp_, comp_hp_, low_l_, low_r_, low_l_, low_r_, nullptr, nullptr, frames);
    // the high part split again: mid band, and the high band left in place
    split<N, false> (lp_hi_, hp_hi_, mid_path_, top_path_, left, right, mid_l_, mid_r_, left, right, frames);
}

void Crossover::process (float* left, float* right, std::size_t frames)
{
    if (sections_ == 4)
        run_sections<4> (left, right, frames);
    else
        run_sections<2> (left, right, frames);

    const bool any_solo = solo_[0] || solo_[1] || solo_[2];
    // With no solo set every band plays; otherwise only the soloed ones do.
    const bool with_low = ! any_solo || solo_[0];
    const bool with_mid = ! any_solo || solo_[1];
    const bool with_high = ! any_solo || solo_[2];
    const float gl = gain_[0], gm = gain_[1], gh = gain_[2];
    for (std::size_t i = 0; i < frames; ++i)
    {
        float l = 0.0f, r = 0.0f;
        if (with_low)
        {
            l += low_l_[i] * gl;
            r += low_r_[i] * gl;
        }
        if (with_mid)
        {
            l += mid_l_[i] * gm;
            r += mid_r_[i] * gm;
        }
        if (with_high)
        {
            // left and right still hold the high band here, so it is read before the mix is stored
            // in the same slot.
            l += left[i] * gh;
            r += right[i] * gh;
        }
        left[i] = l;
        right[i] = r;
    }
}

} // namespace quor
