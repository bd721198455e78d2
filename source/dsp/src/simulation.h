// Simulation scenes: synthetic main and reference signals that reproduce typical mix
// problems, so the meters can be explored without playing music.
#pragma once

#include <cstddef>
#include <cstdint>

#include "biquad.h"
#include "pink_noise.h"

namespace quor
{

class Sim
{
public:
    static constexpr int kScenes = 10;

    Sim();

    // Designs the scene filters for the rate, restarts the scene clock and clears the
    // scene filters; the noise generators run on.
    void prepare (double rate);
    // A different scene restarts the clock and clears the scene filters.
    void restart();
    void clear_if_not_finite();

    // Generates `frames` frames of `scene` (1..10): left and right get the main signal,
    // ref_left and ref_right the reference.
    void generate (int scene, float* left, float* right, float* ref_left, float* ref_right, std::size_t frames);

    std::uint64_t sample_counter() const { return n_; }
    // Moves the scene clock, so long-running behaviour can be checked without generating
    // hours of audio.
    void seek (std::uint64_t n) { n_ = n; }

private:
    struct Frame
    {
        float left, right, ref;
    };
    Frame next (int scene);

    double rate_ = 48000.0;
    std::uint64_t n_ = 0;
    std::uint64_t half_second_ = 24000; // floor(rate / 2), for the clip bursts of scene 5

    PinkNoise a_, b_, c_;
    Biquad bp300_, lp900_, pk3000_, bp3200_;
    BiquadMemory bp300_main_[2], bp300_ref_[2], lp900_left_, lp900_right_, pk3000_mem_, bp3200_mem_;
};

} // namespace quor
