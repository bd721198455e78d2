/*
 * Filters a stereo pair through up to five peaking bells, one after another, with a bit mask
 * choosing the bells for each call. check redesigns the shared coefficients on a change of depth
 * or direction, while each bell keeps separate left and right memories.
 */
#include "trouble_bells.h"

#include <cmath>

namespace quor
{
namespace
{
constexpr double kBellHz[TroubleBells::kBells] = { 100.0, 250.0, 500.0, 4000.0, 6000.0 };
}

// The rate is not compared, so a new rate alone does not cause a redesign.
void TroubleBells::check (float depth_db, bool cut, double rate)
{
    if (std::fabs (depth_db - depth_) > 0.001f || cut != cut_) design (depth_db, cut, rate);
}

void TroubleBells::design (float depth_db, bool cut, double rate)
{
    depth_ = depth_db;
    cut_ = cut;
    const double gain = cut ? -static_cast<double> (depth_db) : static_cast<double> (depth_db);
    for (int b = 0; b < kBells; ++b) bell_[b] = design::peaking (kBellHz[b], 2.0, gain, rate);
}

void TroubleBells::clear()
{
    for (int b = 0; b < kBells; ++b)
    {
        mem_l_[b].clear();
        mem_r_[b].clear();
    }
}

void TroubleBells::clear_if_not_finite()
{
    for (int b = 0; b < kBells; ++b)
    {
        mem_l_[b].clear_if_not_finite();
        mem_r_[b].clear_if_not_finite();
    }
}

bool TroubleBells::active (std::uint32_t mask) const { return mask != 0 && std::fabs (depth_) >= 0.001f; }

void TroubleBells::process (float* left, float* right, std::size_t frames, std::uint32_t mask)
{
    // Bit b selects bell b: mask 5 runs the 100 Hz and 500 Hz bells.
    for (int b = 0; b < kBells; ++b)
        if (mask & (1u << b)) run_stereo (bell_[b], mem_l_[b], mem_r_[b], left, right, frames);
}

} // namespace quor
