// Five peaking bells at the usual trouble spots (100, 250, 500, 4000, 6000 Hz, Q 2),
// boosting or cutting by the band depth.
#pragma once

#include <cstdint>

#include "biquad.h"

namespace quor
{

class TroubleBells
{
public:
    static constexpr int kBells = 5;

    // Redesigns when the depth moved by more than 0.001 dB or the direction changed;
    // memories carry over.
    void check (float depth_db, bool cut, double rate);
    void design (float depth_db, bool cut, double rate);
    void clear();
    void clear_if_not_finite();

    bool active (std::uint32_t mask) const;
    void process (float* left, float* right, std::size_t frames, std::uint32_t mask);

    float designed_depth() const { return depth_; }

private:
    Biquad bell_[kBells];
    BiquadMemory mem_l_[kBells], mem_r_[kBells];
    float depth_ = 0.0f;
    bool cut_ = false;
};

} // namespace quor
