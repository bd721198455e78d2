/*
 * Splits stereo audio at six fixed frequencies into seven bands and writes the sum of those chosen
 * by a bit mask back in place. process() works upwards: each split takes its low part out and
 * leaves the rest in left and right for the next.
 */
#include "listen_bank.h"

#include <cstring>

namespace quor
{
namespace
{
constexpr double kSplitHz[ListenBank::kSplits] = { 50.0, 250.0, 500.0, 2000.0, 4000.0, 8000.0 };
}

void ListenBank::design (double rate)
{
    for (int k = 0; k < kSplits; ++k)
    {
        // Two equal Butterworth sections in cascade make a 4th-order Linkwitz-Riley filter, whose
        // low and high parts sum to an all-pass.
        lp_[k][0] = lp_[k][1] = design::low_pass (kSplitHz[k], design::butterworth_q, rate);
        hp_[k][0] = hp_[k][1] = design::high_pass (kSplitHz[k], design::butterworth_q, rate);
    }
}

void ListenBank::clear()
{
    for (int k = 0; k < kSplits; ++k)
    {
        split_lp_[k].clear();
        split_hp_[k].clear();
        for (int j = 0; j < kSplits; ++j)
        {
            ap_lp_[k][j].clear();
            ap_hp_[k][j].clear();
        }
    }
}

void ListenBank::clear_if_not_finite()
{
    for (int k = 0; k < kSplits; ++k)
    {
        split_lp_[k].clear_if_not_finite();
        split_hp_[k].clear_if_not_finite();
        for (int j = 0; j < kSplits; ++j)
        {
            ap_lp_[k][j].clear_if_not_finite();
            ap_hp_[k][j].clear_if_not_finite();
        }
    }
}

void ListenBank::process (float* left, float* right, std::size_t frames, std::uint32_t mask)
{
    std::memset (out_l_, 0, frames * sizeof (float));
    std::memset (out_r_, 0, frames * sizeof (float));
    for (int k = 0; k < kSplits; ++k)
    {
        // low part of this split; what lies above goes on to the next split
        split<2, false> (lp_[k], hp_[k], split_lp_[k], split_hp_[k], left, right, low_l_, low_r_, left, right,
                         frames);
        // Gives each band the phase shift of the splits above it, so neighbouring bands add up
        // without cancelling. Band 3 passes splits 4 and 5; band 5 needs none.
        for (int j = k + 1; j < kSplits; ++j)
            split<2, true> (lp_[j], hp_[j], ap_lp_[k][j], ap_hp_[k][j], low_l_, low_r_, low_l_, low_r_, nullptr,
                            nullptr, frames);
        // Only the summing depends on the mask; the filters run for every band, so one switched in
        // later has current memories.
        if (mask & (1u << k))
        {
            for (std::size_t i = 0; i < frames; ++i)
            {
                out_l_[i] += low_l_[i];
                out_r_[i] += low_r_[i];
            }
        }
    }
    // After the last split, left and right hold what lies above 8000 Hz, the seventh band.
    if (mask & (1u << 6))
    {
        for (std::size_t i = 0; i < frames; ++i)
        {
            out_l_[i] += left[i];
            out_r_[i] += right[i];
        }
    }
    std::memcpy (left, out_l_, frames * sizeof (float));
    std::memcpy (right, out_r_, frames * sizeof (float));
}

} // namespace quor
