// QuorEngine: the whole per-instance engine behind the C interface of quor_dsp.h.
// Internal header; only the library and its tests include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "biquad.h"
#include "block.h"
#include "crossover.h"
#include "listen_bank.h"
#include "loudness.h"
#include "meters.h"
#include "params.h"
#include "pink_noise.h"
#include "quor_dsp.h"
#include "scope.h"
#include "simulation.h"
#include "trouble_bells.h"

// Loudness, true peak and clips: quor::Loudness measures the final output on the audio
// thread; it is rebuilt at every reset, takes the statistics reset at block start, sees
// each slice of output and hands its readings to the record at block end.

struct QuorEngine
{
    explicit QuorEngine (float sample_rate);

    void prepare (float sample_rate);
    void reset();
    void set_parameter (std::uint32_t index, float value);
    void process (float* left, float* right, const float* reference_left, const float* reference_right,
                  std::size_t frames);

    // --- any thread ---
    void read_meters (QuorMeters& out) const;
    void request_stats_reset() { stats_reset_pending_.store (1, std::memory_order_release); }
    float sample_rate() const { return rate_shared_.load (std::memory_order_relaxed); }
    std::uint64_t scope_position() const { return position_.load (std::memory_order_acquire); }
    const quor::Scope& main_ring() const { return main_ring_; }
    const quor::Scope& reference_ring() const { return reference_ring_; }

    // --- inspection for tests (audio-thread state) ---
    const quor::Params& params() const { return params_; }
    float match_gain() const { return match_gain_; }
    float trainer_gain() const { return trainer_gain_; }
    float trainer_mix() const { return trainer_mix_; }
    const quor::Sim& sim() const { return sim_; }
    const quor::Crossover& crossover() const { return crossover_; }
    std::size_t scene_scratch_frames() const { return sim_left_.size(); }

private:
    void begin_block (bool has_reference);
    void run_chain (float* left, float* right, std::size_t frames);
    void end_block (std::size_t frames);
    void measure_reference (const float* left, const float* right, const float* reference_left,
                            const float* reference_right, std::size_t frames);
    void clear_filters();
    void design_filters();
    void clear_non_finite_state();
    void publish();
    void publish_loudness();

    float rate_ = 48000.0f;
    std::atomic<float> rate_shared_ { 48000.0f };

    quor::Params params_;

    // chain
    quor::Biquad hp_, lp_, band_;
    quor::BiquadMemory hp_mem_[2], lp_mem_[2], band_mem_[2];
    bool hp_on_ = false, lp_on_ = false, bells_on_ = false, bands_neutral_ = true;
    quor::ListenBank listen_;
    quor::TroubleBells bells_;
    quor::Crossover crossover_;

    quor::PinkNoise trainer_noise_ { 0x5EED1234u };
    float trainer_mix_ = 0.0f, trainer_gain_ = 1.0f;
    bool trainer_runs_ = false;
    float match_gain_ = 1.0f;
    float output_factor_ = 1.0f;

    quor::Sim sim_;
    std::vector<float> sim_left_, sim_right_; // the generated reference

    quor::Meters meters_;
    quor::Loudness loudness_;

    // rings: both advance together; the position is published once a block is in both
    quor::Scope main_ring_, reference_ring_;
    std::uint64_t write_cursor_ = 0;
    std::atomic<std::uint64_t> position_ { 0 };

    std::atomic<std::uint32_t> stats_reset_pending_ { 0 };

    // The record is staged by the audio thread and published whole at block end under a
    // sequence count, so a reader can take one block's values together.
    QuorMeters staged_ {};
    std::atomic<float> published_[QUOR_METER_COUNT];
    std::atomic<std::uint32_t> published_seq_ { 0 };

    float slice_ref_l_[quor::kSliceFrames];
    float slice_ref_r_[quor::kSliceFrames];
};
