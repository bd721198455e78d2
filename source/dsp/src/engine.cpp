/*
 * Runs one engine instance's audio block by block and makes its meter values readable from other
 * threads. process() lets begin_block() smooth the parameters and fix coefficients and gains for
 * the block, sends slices through run_chain(), the meters and the main ring, then measures the
 * reference against the finished output. The level match and trainer gains come from powers
 * measured in earlier blocks. Readings collect in staged_ and go out through publish(); the ring
 * position is released last.
 */
#include "engine.h"

#include "denormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// publish() and read_meters() copy the record as a flat array of floats, so padding or a field
// added without raising the count would break both copies.
static_assert (sizeof (QuorMeters) == QUOR_METER_COUNT * sizeof (float), "QuorMeters must be 32 packed floats");

// begin_block() compares strictly, so a filter set exactly to its limit is off.
constexpr float kHighPassOnAbove = QUOR_HIGH_PASS_OFF_HZ;
constexpr float kLowPassOnBelow = QUOR_LOW_PASS_OFF_HZ;

float finite_or (float v, float fallback) { return std::isfinite (v) ? v : fallback; }

void reset_loudness_fields (QuorMeters& m)
{
    m.truePeakL = m.truePeakR = m.maxTruePeak = m.clips = 0.0f;
    m.lufsM = m.lufsS = m.lufsI = -100.0f;
    m.lra = 0.0f;
    m.maxM = m.maxS = -100.0f;
}

} // namespace

QuorEngine::QuorEngine (float sample_rate)
    : sim_left_ (8192, 0.0f), sim_right_ (8192, 0.0f)
{
    // published_ has no initialiser in the class, so it gets defined values here before anything
    // reads it.
    for (auto& v : published_) v.store (0.0f, std::memory_order_relaxed);
    rate_ = quor::sanitise_rate (sample_rate);
    rate_shared_.store (rate_, std::memory_order_relaxed);
    reset();
}

void QuorEngine::prepare (float sample_rate)
{
    // The rate has to be stored before reset(), which reads it for the filter designs, the scene
    // generator and the loudness meter.
    rate_ = quor::sanitise_rate (sample_rate);
    rate_shared_.store (rate_, std::memory_order_relaxed);
    reset(); // redesigns and clears everything for the rate; rings stay as they are
}

void QuorEngine::design_filters()
{
    const double rate = rate_;
    const quor::Params& p = params_;
    // Forced because check() compares splits and slope but not the rate; with unmoved splits a
    // rate change would otherwise keep the old coefficients. The high-pass, low-pass and band
    // filters are missing here since begin_block() computes them anew for each block that uses
    // them.
    crossover_.check (p.smoothed[quor::kXoverLow], p.smoothed[quor::kXoverHigh], p.xover_steep, rate, true);
    listen_.design (rate);
    bells_.design (p.smoothed[quor::kBandDepth], p.trouble_cut, rate);
    meters_.design (rate);
}

void QuorEngine::clear_filters()
{
    for (int c = 0; c < 2; ++c)
    {
        hp_mem_[c].clear();
        lp_mem_[c].clear();
        band_mem_[c].clear();
    }
    crossover_.clear();
    listen_.clear();
    bells_.clear();
}

void QuorEngine::reset()
{
    // Comes first because the designs and the trainer mix below read the parameters.
    params_.snap();
    clear_filters();
    design_filters();
    meters_.clear();
    match_gain_ = 1.0f;
    // Starts at the end of its ramp, so a reset causes no fade.
    trainer_mix_ = params_.trainer ? 1.0f : 0.0f;
    trainer_gain_ = 1.0f;
    trainer_noise_.clear_filter();
    sim_.prepare (rate_);
    loudness_.prepare (rate_);
    quor::Meters::reset_record (staged_);
    reset_loudness_fields (staged_);
    publish_loudness();
    publish();
}

void QuorEngine::set_parameter (std::uint32_t index, float value)
{
    if (params_.set (index, value, rate_)) sim_.restart();
}

// Fixes everything that stays constant over the block. Smoothing runs first, since the designs and
// gains below read the smoothed values.
void QuorEngine::begin_block (bool has_reference)
{
    const double rate = rate_;
    quor::Params& p = params_;
    p.smooth();

    hp_on_ = p.smoothed[quor::kHpFreq] > kHighPassOnAbove;
    lp_on_ = p.smoothed[quor::kLpFreq] < kLowPassOnBelow;
    if (hp_on_) hp_ = quor::design::high_pass (p.smoothed[quor::kHpFreq], quor::design::butterworth_q, rate);
    if (lp_on_) lp_ = quor::design::low_pass (p.smoothed[quor::kLpFreq], quor::design::butterworth_q, rate);
    const double f = p.smoothed[quor::kBandFreq], q = p.smoothed[quor::kBandQ], depth = p.smoothed[quor::kBandDepth];
    // Modes 2 and 3 share the peaking design with opposite signs of depth. Mode 0 leaves band_ as
    // it was, and run_chain() skips the filter then.
    switch (p.band_mode)
    {
        case 1: band_ = quor::design::band_pass (f, q, rate); break;
        case 2: band_ = quor::design::peaking (f, q, depth, rate); break;
        case 3: band_ = quor::design::peaking (f, q, -depth, rate); break;
        case 4: band_ = quor::design::notch (f, q, rate); break;
        default: break;
    }
    crossover_.check (p.smoothed[quor::kXoverLow], p.smoothed[quor::kXoverHigh], p.xover_steep, rate);
    crossover_.set_gains (p.smoothed[quor::kGainLow], p.smoothed[quor::kGainMid], p.smoothed[quor::kGainHigh]);
    crossover_.set_solos (p.solo_low, p.solo_mid, p.solo_high);
    bells_.check (p.smoothed[quor::kBandDepth], p.trouble_cut, rate);

    // Requests from other threads collapse into one reset, taken here once.
    if (stats_reset_pending_.exchange (0, std::memory_order_acq_rel) != 0) loudness_.resetStatistics();

    // Has to follow set_gains() and set_solos(), because neutral() judges the values they store.
    bands_neutral_ = crossover_.neutral();
    bells_on_ = bells_.active (p.trouble_mask);

    // Level match against the reference mid, from powers smoothed up to the previous block.
    float target = 1.0f;
    // Without a reference, or with the match switched off, the target stays 1 and the gain glides
    // back to unity.
    if (has_reference && p.level_match)
    {
        const float main_power = meters_.level_match_power();
        const float ref_power = meters_.reference_mid_power();
        if (meters_.level_match_paused() || main_power < quor::Meters::kLevelMatchGate)
            target = match_gain_; // a paused main: hold rather than blow the music up by +24 dB
        else if (main_power > 1e-10f && ref_power > 1e-10f)
            target = std::min (std::max (std::sqrt (ref_power / main_power), 1.0f / 16.0f), 16.0f);
    }
    // Covers 5% of the remaining distance per block: from 1 towards 2 it goes to 1.05, then
    // 1.0975.
    match_gain_ += (target - match_gain_) * 0.05f;

    // After the trainer is switched off it keeps running until the mix has ramped down to 0, so
    // the noise fades out instead of stopping dead.
    trainer_runs_ = p.trainer || trainer_mix_ > 0.0f;
    const float pink_power = meters_.pink_power();
    // Brings the noise to the level of the music. The floor of 0.00025 keeps it audible when the
    // music is silent: with a pink power of 0.01 the target is then sqrt (0.025), about 0.158.
    // Until noise has been measured the target is 1, which also avoids a division by zero.
    const float gain_target =
        pink_power > 1e-10f ? std::min (std::sqrt (std::max (meters_.music_power(), 0.00025f) / pink_power), 8.0f)
                            : 1.0f;
    trainer_gain_ += (gain_target - trainer_gain_) * 0.1f;

    // Taken after the step above, so the block plays with the updated match gain.
    output_factor_ = p.smoothed[quor::kOutputGain] * match_gain_;
    meters_.begin_block();
}

void QuorEngine::run_chain (float* left, float* right, std::size_t frames)
{
    const quor::Params& p = params_;

    double music = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
    {
        // A NaN let through here would enter the recursive filter memories and stay there, so bad
        // samples become 0 before any filter runs.
        const float l = std::isfinite (left[i]) ? left[i] : 0.0f;
        const float r = std::isfinite (right[i]) ? right[i] : 0.0f;
        left[i] = l;
        right[i] = r;
        const float mid = (l + r) * 0.5f;
        music += static_cast<double> (mid) * mid;
    }
    // Summed before the noise is mixed in, so the trainer's gain follows the music and not its own
    // output.
    meters_.add_music (music);

    if (trainer_runs_)
    {
        const float target = p.trainer ? 1.0f : 0.0f;
        // A full fade takes 10 ms: at 48 kHz the step is 1/480 per sample.
        const float step = 1.0f / (0.01f * rate_);
        const float gain = trainer_gain_;
        float mix = trainer_mix_;
        double pink = 0.0;
        for (std::size_t i = 0; i < frames; ++i)
        {
            const float noise = trainer_noise_.next();
            // Clamping to the target makes the mix land exactly on 0 or 1; begin_block() relies on
            // the exact 0 to stop the trainer.
            mix = target > mix ? std::min (mix + step, target) : std::max (mix - step, target);
            mix = std::min (std::max (mix, 0.0f), 1.0f);
            // Measures the raw noise, ahead of gain and mix; otherwise the gain would feed back
            // into its own target.
            pink += static_cast<double> (noise) * noise;
            left[i] = left[i] * (1.0f - mix) + noise * gain * mix;
            right[i] = right[i] * (1.0f - mix) + noise * gain * mix;
        }
        trainer_mix_ = mix;
        meters_.add_pink (pink);
    }

    if (hp_on_) quor::run_stereo (hp_, hp_mem_[0], hp_mem_[1], left, right, frames);
    if (lp_on_) quor::run_stereo (lp_, lp_mem_[0], lp_mem_[1], left, right, frames);
    if (p.listen_mask != 0) listen_.process (left, right, frames, p.listen_mask);
    if (p.band_mode != 0) quor::run_stereo (band_, band_mem_[0], band_mem_[1], left, right, frames);
    if (bells_on_) bells_.process (left, right, frames, p.trouble_mask);
    if (! bands_neutral_) crossover_.process (left, right, frames);

    const float flip_l = p.polarity_left ? -1.0f : 1.0f;
    const float flip_r = p.polarity_right ? -1.0f : 1.0f;
    const bool flip = p.polarity_left || p.polarity_right;
    const float g = output_factor_;
    const int monitor = p.monitor;
    double matched = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
    {
        float l = left[i], r = right[i];
        if (flip)
        {
            r *= flip_r;
            l *= flip_l;
        }
        const float mid = (l + r) * 0.5f;
        // Taken before the output factor, which contains the match gain, so the match does not
        // chase its own correction.
        matched += static_cast<double> (mid) * mid;
        l *= g;
        r *= g;
        // Modes 1 and 2 put half the sum on both channels, mode 3 half the difference. With 0.5 on
        // both sides that gives 0.5 and 0.
        if (monitor == 1 || monitor == 2)
        {
            l = r = (l + r) * 0.5f;
        }
        else if (monitor == 3)
        {
            l = r = (l - r) * 0.5f;
        }
        // Filters or gain can still overflow, so this keeps the meters, the loudness and the ring
        // finite.
        left[i] = std::isfinite (l) ? l : 0.0f;
        right[i] = std::isfinite (r) ? r : 0.0f;
    }
    meters_.add_level_match (matched);
}

// A NaN in a recursive memory feeds every later sample, and run_chain() would turn those into 0,
// so one overflow could mute the output for good. Sweeping once per block limits that to the rest
// of the block. The two smoothed gains also build on their last value and need the same check.
void QuorEngine::clear_non_finite_state()
{
    for (int c = 0; c < 2; ++c)
    {
        hp_mem_[c].clear_if_not_finite();
        lp_mem_[c].clear_if_not_finite();
        band_mem_[c].clear_if_not_finite();
    }
    // Huge but finite input can overflow any section, not only the three above.
    listen_.clear_if_not_finite();
    bells_.clear_if_not_finite();
    crossover_.clear_if_not_finite();
    sim_.clear_if_not_finite();
    match_gain_ = finite_or (match_gain_, 1.0f);
    trainer_gain_ = finite_or (trainer_gain_, 1.0f);
}

void QuorEngine::end_block (std::size_t frames)
{
    clear_non_finite_state();
    meters_.end_block (frames, rate_, trainer_runs_, staged_);
}

// Runs after the chain, so left and right hold the finished output. The reference is const, so
// cleaned copies go through the slice buffers. write_cursor_ has not moved yet, which puts the
// reference at the same ring positions as the main signal.
void QuorEngine::measure_reference (const float* left, const float* right, const float* reference_left,
                                    const float* reference_right, std::size_t frames)
{
    meters_.begin_reference();
    for (std::size_t done = 0; done < frames;)
    {
        const std::size_t n = std::min (frames - done, quor::kSliceFrames);
        for (std::size_t i = 0; i < n; ++i)
        {
            const float l = reference_left[done + i], r = reference_right[done + i];
            slice_ref_l_[i] = std::isfinite (l) ? l : 0.0f;
            slice_ref_r_[i] = std::isfinite (r) ? r : 0.0f;
        }
        reference_ring_.write (write_cursor_ + done, slice_ref_l_, slice_ref_r_, n);
        meters_.take_reference (left + done, right + done, slice_ref_l_, slice_ref_r_, n);
        done += n;
    }
    meters_.end_reference (frames, rate_, staged_);
}

void QuorEngine::process (float* left, float* right, const float* reference_left, const float* reference_right,
                          std::size_t frames)
{
    // An empty call returns before anything changes: no smoothing step, no new readings, no ring
    // movement.
    if (left == nullptr || right == nullptr || frames == 0) return;
    const quor::FlushSubnormals flush;

    bool has_reference = reference_left != nullptr && reference_right != nullptr;
    // A running scene supplies its own reference, which replaces the caller's.
    if (params_.scene != 0)
    {
        // The buffers start at 8192 frames and only grow, so a given block size allocates at most
        // once.
        if (sim_left_.size() < frames)
        { // the one allocation processing may make
            sim_left_.resize (frames, 0.0f);
            sim_right_.resize (frames, 0.0f);
        }
        sim_.generate (params_.scene, left, right, sim_left_.data(), sim_right_.data(), frames);
        reference_left = sim_left_.data();
        reference_right = sim_right_.data();
        has_reference = true;
    }

    begin_block (has_reference);
    for (std::size_t done = 0; done < frames;)
    {
        // A block of 600 frames runs as slices of 256, 256 and 88.
        const std::size_t n = std::min (frames - done, quor::kSliceFrames);
        float* l = left + done;
        float* r = right + done;
        run_chain (l, r, n);
        meters_.take_output (l, r, n);
        loudness_.process (l, r, static_cast<int> (n));
        main_ring_.write (write_cursor_ + done, l, r, n);
        done += n;
    }
    end_block (frames);

    if (has_reference)
    {
        measure_reference (left, right, reference_left, reference_right, frames);
    }
    else
    {
        // Both rings share one position, so a block without a reference is filled with silence;
        // old samples would otherwise line up with new output.
        reference_ring_.write_silence (write_cursor_, frames);
        staged_.refActive = 0.0f;
    }
    staged_.matchGain = match_gain_;
    publish_loudness();

    // Moves only now, because the writes to both rings were offsets from the old value.
    write_cursor_ = (write_cursor_ + frames) & quor::Scope::kMask;
    publish();
    // Both rings hold the block now; only then may readers see the new position.
    position_.store (write_cursor_, std::memory_order_release);
}

// Fills only the staged record; readers see nothing of it until publish() runs.
void QuorEngine::publish_loudness()
{
    const quor::LoudnessReadings r = loudness_.readings();
    staged_.truePeakL = r.truePeakL;
    staged_.truePeakR = r.truePeakR;
    staged_.maxTruePeak = r.maxTruePeak;
    staged_.clips = r.clips;
    staged_.lufsM = r.lufsM;
    staged_.lufsS = r.lufsS;
    staged_.lufsI = r.lufsI;
    staged_.lra = r.lra;
    staged_.maxM = r.maxM;
    staged_.maxS = r.maxS;
}

// The count is odd while values are being written and even once they are complete, for example 6,
// 7, 8. The release fence keeps the odd count ahead of the values, and the final release store
// keeps the values ahead of the even count. Reading and storing the count separately allows for
// one writer only.
void QuorEngine::publish()
{
    float values[QUOR_METER_COUNT];
    std::memcpy (values, &staged_, sizeof values);
    const std::uint32_t seq = published_seq_.load (std::memory_order_relaxed);
    published_seq_.store (seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < QUOR_METER_COUNT; ++i) published_[i].store (values[i], std::memory_order_relaxed);
    published_seq_.store (seq + 2, std::memory_order_release);
}

void QuorEngine::read_meters (QuorMeters& out) const
{
    float values[QUOR_METER_COUNT];
    // A few tries for one block's values together; the writer never waits for readers,
    // and after the last try the copy may mix two consecutive blocks.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const std::uint32_t before = published_seq_.load (std::memory_order_acquire);
        for (int i = 0; i < QUOR_METER_COUNT; ++i) values[i] = published_[i].load (std::memory_order_relaxed);
        // Keeps the second read of the count behind the value loads; without it a change during
        // the copy could go unnoticed.
        std::atomic_thread_fence (std::memory_order_acquire);
        const std::uint32_t after = published_seq_.load (std::memory_order_relaxed);
        // Counts of 6 and 6 accept the copy; 6 and 8 mean a block was published meanwhile, and an
        // odd count means a write was under way.
        if (before == after && (before & 1u) == 0) break;
    }
    std::memcpy (&out, values, sizeof values);
}
