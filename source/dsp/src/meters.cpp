/*
 * Measures the stereo output block by block, writes levels, correlation and harshness into a
 * QuorMeters record, and compares the output mid with a reference mid. A block runs begin_block,
 * take_output per slice, then end_block, which divides the sums by the frame count and blends them
 * into running means; the three reference calls follow the same pattern. Filter memories,
 * envelopes and running means carry over between blocks, while sums and block peaks restart. The
 * block ends replace non-finite state, so that one bad block cannot stick.
 */
#include "meters.h"

#include <algorithm>
#include <cmath>

namespace quor
{
namespace
{

constexpr double kHarshHz[2] = { 3000.0, 7000.0 };
constexpr double kRefBandHz[3] = { 40.0, 70.0, 120.0 };

float finite_or_zero (float v) { return std::isfinite (v) ? v : 0.0f; }

float correlation (float a, float b, float c)
{
    const float d = std::sqrt (a * b);
    // The negated comparison makes a NaN give 0, as silence on either side does. With a = b = 0.5
    // and c = -0.5, d is 0.5 and the result is -1.
    if (! (d > 1e-12f)) return 0.0f;
    return std::min (std::max (c / d, -1.0f), 1.0f);
}

// 0 dB: the two add like independent sounds; +3 dB like identical ones; -60: they cancel.
float sum_db (float a, float b, float c)
{
    if (! (std::sqrt (a * b) > 1e-12f)) return 0.0f;
    // Compares the power of the sum, a + b + 2c, with that of two unrelated sounds, a + b: a = 1,
    // b = 0.25, c = 0.5 gives 2.25 / 1.25, about 2.6 dB. The 1e-20 floor keeps the logarithm
    // finite on full cancellation.
    const float db = 10.0f * std::log10 (std::max (a + b + 2.0f * c, 1e-20f) / (a + b));
    return std::min (std::max (db, -60.0f), 6.0f);
}

} // namespace

void Meters::design (double rate)
{
    for (int b = 0; b < 2; ++b) harsh_bp_[b] = design::band_pass (kHarshHz[b], 1.0, rate);
    low_lp_ = design::low_pass (150.0, design::butterworth_q, rate);
    for (int k = 0; k < 3; ++k) band_bp_[k] = design::band_pass (kRefBandHz[k], 1.4, rate);
    // One-pole step for a 2 ms envelope, 1/96 at 48 kHz; the cap at 1 stops very low rates from
    // overshooting.
    env_k_ = static_cast<float> (std::min (1.0 / (0.002 * rate), 1.0));
}

// Assigning a fresh object resets every state but would also wipe the filter designs, so those and
// env_k_ are carried across. Anything new that design computes must be saved here too.
void Meters::clear()
{
    const Biquad harsh[2] = { harsh_bp_[0], harsh_bp_[1] };
    const Biquad low = low_lp_;
    const Biquad bands[3] = { band_bp_[0], band_bp_[1], band_bp_[2] };
    const float env_k = env_k_;
    *this = Meters();
    harsh_bp_[0] = harsh[0];
    harsh_bp_[1] = harsh[1];
    low_lp_ = low;
    for (int k = 0; k < 3; ++k) band_bp_[k] = bands[k];
    env_k_ = env_k;
}

void Meters::reset_record (QuorMeters& out)
{
    out.rmsL = out.rmsR = out.peakL = out.peakR = out.corr = 0.0f;
    out.refRms = out.refPeak = out.refCorr = out.refActive = out.refLowCorr = out.refLowSum = 0.0f;
    out.harshCrest[0] = out.harshCrest[1] = 0.0f;
    out.harshLevel[0] = out.harshLevel[1] = -100.0f;
    out.matchGain = 1.0f;
}

void Meters::begin_block()
{
    sum_ll_ = sum_rr_ = sum_lr_ = 0.0;
    max_l_ = max_r_ = 0.0f;
    harsh_sum_[0] = harsh_sum_[1] = 0.0;
    // Only the maximum restarts; env_ itself and the filter memories run on from the previous
    // block.
    env_max_[0] = env_max_[1] = 0.0f;
    music_sum_ = pink_sum_ = lm_sum_ = 0.0;
}

void Meters::take_output (const float* left, const float* right, std::size_t frames)
{
    double ll = 0.0, rr = 0.0, lr = 0.0, h3 = 0.0, h7 = 0.0;
    float max_l = max_l_, max_r = max_r_;
    float e3 = env_[0], e7 = env_[1], e3_max = env_max_[0], e7_max = env_max_[1];
    const float k = env_k_;
    // lanes: the 3 kHz band and the 7 kHz band of the output mid, each band-pass twice
    LaneSection first_pass, second_pass;
    first_pass.load (harsh_bp_[0], harsh_bp_[1], harsh_mem_[0][0], harsh_mem_[1][0]);
    second_pass.load (harsh_bp_[0], harsh_bp_[1], harsh_mem_[0][1], harsh_mem_[1][1]);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const float l = left[i], r = right[i];
        // std::max keeps its first argument when the second is NaN, so a NaN sample never becomes
        // the peak. An infinite one does, and end_block turns it into 0.
        max_l = std::max (max_l, std::fabs (l));
        max_r = std::max (max_r, std::fabs (r));
        ll += static_cast<double> (l) * l;
        rr += static_cast<double> (r) * r;
        lr += static_cast<double> (l) * r;
        const float m = (l + r) * 0.5f;
        const Lanes y = second_pass.run (first_pass.run (splat (m)));
        const float y3 = static_cast<float> (first (y)), y7 = static_cast<float> (second (y));
        const float p3 = y3 * y3, p7 = y7 * y7;
        h3 += p3;
        h7 += p7;
        e3 += (p3 - e3) * k;
        e7 += (p7 - e7) * k;
        e3_max = std::max (e3_max, e3);
        e7_max = std::max (e7_max, e7);
    }
    first_pass.store (harsh_mem_[0][0], harsh_mem_[1][0]);
    second_pass.store (harsh_mem_[0][1], harsh_mem_[1][1]);
    sum_ll_ += ll;
    sum_rr_ += rr;
    sum_lr_ += lr;
    harsh_sum_[0] += h3;
    harsh_sum_[1] += h7;
    max_l_ = max_l;
    max_r_ = max_r;
    env_[0] = e3;
    env_[1] = e7;
    env_max_[0] = e3_max;
    env_max_[1] = e7_max;
}

// frames is the total over the block's slices and must be above zero, since the means divide by
// it.
void Meters::end_block (std::size_t frames, double rate, bool trainer_ran, QuorMeters& out)
{
    const double n = static_cast<double> (frames);
    // The steps grow with the block length, so the meters move at about the same speed at any
    // block size: 480 frames at 48 kHz give 0.033 for 0.3 s and 0.01 for 1 s. The cap lets a
    // longer block simply replace the old mean.
    const float k03 = static_cast<float> (std::min (n / (0.3 * rate), 1.0));
    const float k1 = static_cast<float> (std::min (n / rate, 1.0));

    ms_l_ += (static_cast<float> (sum_ll_ / n) - ms_l_) * k03;
    ms_r_ += (static_cast<float> (sum_rr_ / n) - ms_r_) * k03;
    ms_lr_ += (static_cast<float> (sum_lr_ / n) - ms_lr_) * k03;

    const float lm_block = static_cast<float> (lm_sum_ / n);
    // The negated test also counts a NaN block as paused, which keeps it out of lm_power_.
    lm_paused_ = ! (lm_block >= kLevelMatchGate);
    if (! lm_paused_) lm_power_ += (lm_block - lm_power_) * k03;
    music_power_ += (static_cast<float> (music_sum_ / n) - music_power_) * k1;
    // Frozen while the trainer is off; the minimum step of 0.05 lets short blocks settle faster
    // than a 1 s average would.
    if (trainer_ran) pink_power_ += (static_cast<float> (pink_sum_ / n) - pink_power_) * std::max (k1, 0.05f);

    const float harsh_fall = static_cast<float> (std::exp (-n / (0.3 * rate)));
    for (int b = 0; b < 2; ++b)
    {
        // Both are tested because the maximum skips a NaN envelope and can look finite on its own.
        // A NaN in env_ would feed itself back for good, so the envelope and both filter passes
        // restart.
        if (! std::isfinite (env_[b]) || ! std::isfinite (env_max_[b]))
        {
            env_[b] = 0.0f;
            env_max_[b] = 0.0f;
            harsh_mem_[b][0].clear();
            harsh_mem_[b][1].clear();
        }
        harsh_mean_[b] = finite_or_zero (harsh_mean_[b] + (static_cast<float> (harsh_sum_[b] / n) - harsh_mean_[b]) * k1);
        // The peak jumps up at once and falls by a factor of e in 0.3 s, against a mean that
        // follows over 1 s.
        harsh_peak_[b] = finite_or_zero (std::max (harsh_peak_[b] * harsh_fall, env_max_[b]));
        harsh_mem_[b][0].clear_if_not_finite();
        harsh_mem_[b][1].clear_if_not_finite();
    }

    const float peak_fall = static_cast<float> (std::exp (-n / rate));
    pk_l_ = std::max (pk_l_ * peak_fall, max_l_);
    pk_r_ = std::max (pk_r_ * peak_fall, max_r_);

    // Squares of huge but finite samples overflow; a non-finite mean would stay for good.
    for (float* v : { &ms_l_, &ms_r_, &ms_lr_, &lm_power_, &music_power_, &pink_power_, &pk_l_, &pk_r_ })
        *v = finite_or_zero (*v);

    out.rmsL = std::sqrt (ms_l_);
    out.rmsR = std::sqrt (ms_r_);
    out.peakL = pk_l_;
    out.peakR = pk_r_;
    out.corr = correlation (ms_l_, ms_r_, ms_lr_);
    for (int b = 0; b < 2; ++b)
    {
        const float mean = harsh_mean_[b];
        // Peak over mean in dB, held between 0 and 40: a peak of 0.01 over a mean of 0.001 gives
        // 10.
        out.harshCrest[b] =
            mean <= 1e-12f ? 0.0f : std::min (10.0f * std::log10 (std::max (harsh_peak_[b] / mean, 1.0f)), 40.0f);
        out.harshLevel[b] = 10.0f * std::log10 (std::max (mean, 1e-10f));
    }
}

void Meters::begin_reference()
{
    ref_sums_ = low_sums_ = Sums();
    for (Sums& s : band_sums_) s = Sums();
    ref_max_ = 0.0f;
}

void Meters::take_reference (const float* out_left, const float* out_right, const float* ref_left,
                             const float* ref_right, std::size_t frames)
{
    Sums full = ref_sums_, low = low_sums_, band[3] = { band_sums_[0], band_sums_[1], band_sums_[2] };
    float ref_max = ref_max_;
    // lanes: the output mid and the reference mid through the same filters
    LaneSection low_pass[2], band_pass[3][2];
    for (int s = 0; s < 2; ++s)
    {
        // One filter serves both lanes with separate memories, so output and reference get the
        // same phase shift and their product stays comparable. The store calls after the loop must
        // keep this order.
        low_pass[s].load (low_lp_, low_out_[s], low_ref_[s]);
        for (int k = 0; k < 3; ++k) band_pass[k][s].load (band_bp_[k], band_out_[k][s], band_ref_[k][s]);
    }
    auto twice = [] (LaneSection* sec, Lanes x)
    { return sec[1].run (sec[0].run (x)); };
    auto accumulate = [] (Sums& s, Lanes y)
    {
        const double o = first (y), r = second (y);
        s.aa += o * o;
        s.bb += r * r;
        s.ab += o * r;
    };
    for (std::size_t i = 0; i < frames; ++i)
    {
        ref_max = std::max (ref_max, std::max (std::fabs (ref_left[i]), std::fabs (ref_right[i])));
        const float o = (out_left[i] + out_right[i]) * 0.5f;
        const float r = (ref_left[i] + ref_right[i]) * 0.5f;
        full.aa += static_cast<double> (o) * o;
        full.bb += static_cast<double> (r) * r;
        full.ab += static_cast<double> (o) * r;
        const Lanes x = lanes (o, r);
        accumulate (low, twice (low_pass, x));
        for (int k = 0; k < 3; ++k) accumulate (band[k], twice (band_pass[k], x));
    }
    for (int s = 0; s < 2; ++s)
    {
        low_pass[s].store (low_out_[s], low_ref_[s]);
        for (int k = 0; k < 3; ++k) band_pass[k][s].store (band_out_[k][s], band_ref_[k][s]);
    }
    ref_sums_ = full;
    low_sums_ = low;
    for (int k = 0; k < 3; ++k) band_sums_[k] = band[k];
    ref_max_ = ref_max;
}

void Meters::move (Triple& t, const Sums& s, double n, float k)
{
    t.a += (static_cast<float> (s.aa / n) - t.a) * k;
    t.b += (static_cast<float> (s.bb / n) - t.b) * k;
    t.c += (static_cast<float> (s.ab / n) - t.c) * k;
}

// The three are dropped together, as correlation and sum_db need powers and product from the same
// stretch of signal.
void Meters::sanitise (Triple& t)
{
    if (! std::isfinite (t.a) || ! std::isfinite (t.b) || ! std::isfinite (t.c)) t = Triple();
}

void Meters::end_reference (std::size_t frames, double rate, QuorMeters& out)
{
    const double n = static_cast<double> (frames);
    const float k03 = static_cast<float> (std::min (n / (0.3 * rate), 1.0));
    const float k06 = static_cast<float> (std::min (n / (0.6 * rate), 1.0));
    move (ref_, ref_sums_, n, k03);
    ref_peak_ = finite_or_zero (std::max (ref_peak_ * static_cast<float> (std::exp (-n / rate)), ref_max_));
    move (low_, low_sums_, n, k06);
    for (int k = 0; k < 3; ++k) move (band_[k], band_sums_[k], n, k06);

    sanitise (ref_);
    sanitise (low_);
    for (Triple& t : band_) sanitise (t);
    // A recursive filter holds on to a NaN in its memory, so later finite input alone would not
    // bring these back.
    for (int s = 0; s < 2; ++s)
    {
        low_out_[s].clear_if_not_finite();
        low_ref_[s].clear_if_not_finite();
        for (int k = 0; k < 3; ++k)
        {
            band_out_[k][s].clear_if_not_finite();
            band_ref_[k][s].clear_if_not_finite();
        }
    }

    out.refRms = std::sqrt (std::max (ref_.b, 0.0f));
    out.refPeak = ref_peak_;
    out.refCorr = correlation (ref_.a, ref_.b, ref_.c);
    out.refActive = 1.0f;
    out.refLowCorr = correlation (low_.a, low_.b, low_.c);
    out.refLowSum = sum_db (low_.a, low_.b, low_.c);
    for (int k = 0; k < 3; ++k)
    {
        out.refLowBandSum[k] = sum_db (band_[k].a, band_[k].b, band_[k].c);
        // This is the level of the output mid in the band, not of the reference, with a floor of
        // -140 dB.
        out.refLowBandLevel[k] = 10.0f * std::log10 (std::max (band_[k].a, 1e-14f));
    }
}

} // namespace quor
