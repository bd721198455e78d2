// Output levels, correlation, harshness, the powers behind level match and the trainer,
// and the reference readings. Written by the audio thread only; results go into the
// engine's staged QuorMeters record at block end.
#pragma once

#include <cstddef>

#include "biquad.h"
#include "stereo_sections.h"
#include "quor_dsp.h"

namespace quor
{

class Meters
{
public:
    void design (double rate);
    // Every meter state to its start value; leaves the record alone.
    void clear();
    // Start values of the fields this class owns (band readings of the reference keep theirs).
    static void reset_record (QuorMeters& out);

    // --- fed by the chain, per slice -------------------------------------------------
    void begin_block();
    void add_music (double sum_of_squares) { music_sum_ += sum_of_squares; }
    void add_pink (double sum_of_squares) { pink_sum_ += sum_of_squares; }
    void add_level_match (double sum_of_squares) { lm_sum_ += sum_of_squares; }
    // The slice's final output frames.
    void take_output (const float* left, const float* right, std::size_t frames);

    // Block end for the output meters and the chain's powers.
    void end_block (std::size_t frames, double rate, bool trainer_ran, QuorMeters& out);

    // --- reference, after the output block end ------------------------------------------
    void begin_reference();
    // out_* are the slice's final output, ref_* its sanitised reference.
    void take_reference (const float* out_left, const float* out_right, const float* ref_left,
                         const float* ref_right, std::size_t frames);
    void end_reference (std::size_t frames, double rate, QuorMeters& out);

    // Smoothed powers the chain reads at block start (values up to the previous block).
    float level_match_power() const { return lm_power_; }
    // The main signal counts as paused while its level-match mid is below -70 dB: its
    // power then keeps the last musical value and level match holds its gain.
    static constexpr float kLevelMatchGate = 1e-7f;
    bool level_match_paused() const { return lm_paused_; }
    float reference_mid_power() const { return ref_.b; }
    float music_power() const { return music_power_; }
    float pink_power() const { return pink_power_; }

private:
    struct Triple
    {
        float a = 0.0f, b = 0.0f, c = 0.0f; // output-mid power, reference-mid power, mean product
    };
    struct Sums
    {
        double aa = 0.0, bb = 0.0, ab = 0.0;
    };
    static void move (Triple& t, const Sums& s, double n, float k);
    static void sanitise (Triple& t);

    // output
    float ms_l_ = 0.0f, ms_r_ = 0.0f, ms_lr_ = 0.0f, pk_l_ = 0.0f, pk_r_ = 0.0f;
    double sum_ll_ = 0.0, sum_rr_ = 0.0, sum_lr_ = 0.0;
    float max_l_ = 0.0f, max_r_ = 0.0f;

    // harshness around 3 kHz and 7 kHz
    Biquad harsh_bp_[2];
    BiquadMemory harsh_mem_[2][2];
    float env_k_ = 1.0f;
    float env_[2] = { 0.0f, 0.0f }, env_max_[2] = { 0.0f, 0.0f };
    double harsh_sum_[2] = { 0.0, 0.0 };
    float harsh_mean_[2] = { 0.0f, 0.0f }, harsh_peak_[2] = { 0.0f, 0.0f };

    // chain powers
    double music_sum_ = 0.0, pink_sum_ = 0.0, lm_sum_ = 0.0;
    float music_power_ = 0.0f, pink_power_ = 0.0f, lm_power_ = 0.0f;
    bool lm_paused_ = true;

    // reference
    Triple ref_, low_, band_[3];
    float ref_peak_ = 0.0f, ref_max_ = 0.0f;
    Sums ref_sums_, low_sums_, band_sums_[3];
    Biquad low_lp_, band_bp_[3];
    BiquadMemory low_out_[2], low_ref_[2], band_out_[3][2], band_ref_[3][2];
};

} // namespace quor
