/*
 * Splits a stereo block into seven bands at six frequencies and writes back the sum of the bands
 * chosen by a bit mask. Each split peels the lowest band off what remains, and the remainder goes
 * on to the next split. design() sets the coefficients for a rate and leaves the filter memories
 * alone; clear() wipes those.
 */
#include "listen_bank.h"

#include <cstring>

namespace quor {
namespace {
constexpr double kSplitHz[ListenBank::kSplits] = {50.0, 250.0, 500.0, 2000.0, 4000.0, 8000.0};
}

void ListenBank::design(double rate) {
    for (int k = 0; k < kSplits; ++k) {
        lp_[k] = design::low_pass(kSplitHz[k], design::butterworth_q, rate);
        hp_[k] = design::high_pass(kSplitHz[k], design::butterworth_q, rate);
    }
}

void ListenBank::clear() {
    auto wipe = [](Pair& p) {
        for (int s = 0; s < 2; ++s) {
            p.l[s].clear();
            p.r[s].clear();
        }
    };
    for (int k = 0; k < kSplits; ++k) {
        wipe(split_lp_[k]);
        wipe(split_hp_[k]);
        for (int j = 0; j < kSplits; ++j) {
            wipe(ap_lp_[k][j]);
            wipe(ap_hp_[k][j]);
        }
    }
}

// A NaN or infinity in a recursive filter's memory would otherwise feed back into every later
// sample.
void ListenBank::clear_if_not_finite() {
    auto check = [](Pair& p) {
        for (int s = 0; s < 2; ++s) {
            p.l[s].clear_if_not_finite();
            p.r[s].clear_if_not_finite();
        }
    };
    for (int k = 0; k < kSplits; ++k) {
        check(split_lp_[k]);
        check(split_hp_[k]);
        for (int j = 0; j < kSplits; ++j) {
            check(ap_lp_[k][j]);
            check(ap_hp_[k][j]);
        }
    }
}

// Two Butterworth passes in series give 24 dB per octave, and such a low-pass and high-pass add up
// to a flat level. Each pass needs its own memory.
void ListenBank::run_twice(const Biquad& c, Pair& m, float* left, float* right, std::size_t frames) {
    run_stereo(c, m.l[0], m.r[0], left, right, frames);
    run_stereo(c, m.l[1], m.r[1], left, right, frames);
}

// Works in place; frames must fit the scratch buffers. Mask 5 (bits 0 and 2) keeps what lies below
// 50 Hz and 250 to 500 Hz.
void ListenBank::process(float* left, float* right, std::size_t frames, std::uint32_t mask) {
    std::memset(out_l_, 0, frames * sizeof(float));
    std::memset(out_r_, 0, frames * sizeof(float));
    for (int k = 0; k < kSplits; ++k) {
        std::memcpy(low_l_, left, frames * sizeof(float));
        std::memcpy(low_r_, right, frames * sizeof(float));
        run_twice(lp_[k], split_lp_[k], low_l_, low_r_, frames);
        run_twice(hp_[k], split_hp_[k], left, right, frames);
        // Sends the band through both halves of each later split and adds them, which changes only
        // its phase. This matches the phase shift the higher bands get there, so neighbouring
        // bands add up without dips.
        for (int j = k + 1; j < kSplits; ++j) {
            std::memcpy(hi_l_, low_l_, frames * sizeof(float));
            std::memcpy(hi_r_, low_r_, frames * sizeof(float));
            run_twice(lp_[j], ap_lp_[k][j], low_l_, low_r_, frames);
            run_twice(hp_[j], ap_hp_[k][j], hi_l_, hi_r_, frames);
            for (std::size_t i = 0; i < frames; ++i) {
                low_l_[i] += hi_l_[i];
                low_r_[i] += hi_r_[i];
            }
        }
        // Tested only after filtering, so the memories of unselected bands stay current when the
        // mask changes.
        if (mask & (1u << k)) {
            for (std::size_t i = 0; i < frames; ++i) {
                out_l_[i] += low_l_[i];
                out_r_[i] += low_r_[i];
            }
        }
    }
    // After six high-passes, left and right hold what lies above 8 kHz.
    if (mask & (1u << 6)) {
        for (std::size_t i = 0; i < frames; ++i) {
            out_l_[i] += left[i];
            out_r_[i] += right[i];
        }
    }
    std::memcpy(left, out_l_, frames * sizeof(float));
    std::memcpy(right, out_r_, frames * sizeof(float));
}

} // namespace quor
