// Seven listen bands (below 50, 50-250, 250-500, 500-2000, 2000-4000, 4000-8000 and
// above 8000 Hz) split by 4th-order Linkwitz-Riley sections. Every lower band passes the
// all-passes of the later splits, so any combination of bands sums without cancellation.
#pragma once

#include <cstdint>

#include "biquad.h"
#include "block.h"
#include "stereo_sections.h"

namespace quor
{

class ListenBank
{
public:
    static constexpr int kSplits = 6;

    void design (double rate);
    void clear();
    void clear_if_not_finite();
    // Runs the bank on a stereo slice in place, keeping the bands in mask (bit 0 lowest).
    void process (float* left, float* right, std::size_t frames, std::uint32_t mask);

private:
    using Twice = CascadeMemory<2>; // two identical sections: 4th-order Linkwitz-Riley

    // Each split's Butterworth low-pass and high-pass, twice over.
    Biquad lp_[kSplits][2], hp_[kSplits][2];
    Twice split_lp_[kSplits], split_hp_[kSplits];
    // All-pass of split j on the low part of split k (j > k): a low-pass and a high-pass.
    Twice ap_lp_[kSplits][kSplits], ap_hp_[kSplits][kSplits];

    float low_l_[kSliceFrames], low_r_[kSliceFrames];
    float out_l_[kSliceFrames], out_r_[kSliceFrames];
};

} // namespace quor
