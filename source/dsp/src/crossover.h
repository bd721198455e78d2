// Three-band Linkwitz-Riley crossover (24 or 48 dB per octave) with per-band gain and
// solo. The low band passes the high split's all-pass so the three bands sum flat.
#pragma once

#include "biquad.h"
#include "block.h"
#include "stereo_sections.h"

namespace quor
{

class Crossover
{
public:
    static constexpr int kMaxSections = 4;

    // Redesigns when a split moved by more than 0.001 Hz or the slope changed (always when
    // forced); a slope change also clears every memory.
    void check (float low_split, float high_split, bool steep, double rate, bool force = false);
    void clear();
    void clear_if_not_finite();

    void set_gains (float low, float mid, float high)
    {
        gain_[0] = low;
        gain_[1] = mid;
        gain_[2] = high;
    }
    void set_solos (bool low, bool mid, bool high)
    {
        solo_[0] = low;
        solo_[1] = mid;
        solo_[2] = high;
    }
    // No solo and every gain within 0.0001 of 1: the crossover is skipped.
    bool neutral() const;

    void process (float* left, float* right, std::size_t frames);

    float low_split() const { return low_; }
    float high_split() const { return high_; }
    bool steep() const { return steep_; }

private:
    using Chain = CascadeMemory<kMaxSections>; // one filter: 2 or 4 sections per channel

    float low_ = 0.0f, high_ = 0.0f;
    bool steep_ = false;
    int sections_ = 2;
    Biquad lp_lo_[kMaxSections], hp_lo_[kMaxSections], lp_hi_[kMaxSections], hp_hi_[kMaxSections];
    Chain low_path_, high_path_; // LP_lo and HP_lo
    Chain mid_path_, top_path_;  // LP_hi and HP_hi after HP_lo
    Chain comp_lp_, comp_hp_;    // the high split's all-pass on the low band
    float gain_[3] = { 1.0f, 1.0f, 1.0f };
    bool solo_[3] = { false, false, false };

    float low_l_[kSliceFrames], low_r_[kSliceFrames];
    float mid_l_[kSliceFrames], mid_r_[kSliceFrames];

    void design (float low_split, float high_split, bool steep, double rate);
    template <int N>
    void run_sections (float* left, float* right, std::size_t frames);
};

} // namespace quor
