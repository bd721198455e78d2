/*
 * Synthesises a stereo main signal and a single reference signal from decaying sines and filtered
 * noise. prepare() has to run first with a nonzero rate, because it designs the filters;
 * generate() then calls next(), which derives time from the counter n_ and advances it once per
 * frame. Filter memories and n_ carry over between blocks and generate() does not notice a changed
 * scene, so its holder has to call restart() on a switch.
 */
#include "simulation.h"

#include <cmath>

namespace quor
{
namespace
{

constexpr double kTwoPi = 6.283185307179586476925;

// Harmonic tone for the arpeggio scene; the phase is reduced in double so it stays
// exact however long the scene runs.
float tone (double t, double freq)
{
    const double cycles = t * freq;
    const float theta = static_cast<float> (kTwoPi * (cycles - std::floor (cycles)));
    return std::sin (theta) + 0.4f * std::sin (2.0f * theta) + 0.2f * std::sin (3.0f * theta);
}

// 60 Hz decaying hit restarting every half second (bass in main, kick in reference).
float hit (double phase, float amp, float decay)
{
    const float p = static_cast<float> (phase);
    // 60 Hz makes 30 whole cycles in half a second, so each restart meets the sine at zero.
    const double cycles = 60.0 * phase;
    return amp * std::exp (-p / decay) * std::sin (static_cast<float> (kTwoPi * (cycles - std::floor (cycles))));
}

} // namespace

// The seeds differ to give different noise, and none is zero, because xorshift never leaves a zero
// state.
Sim::Sim() : a_ (659918u), b_ (2827u), c_ (12648430u) {}

void Sim::prepare (double rate)
{
    rate_ = rate;
    half_second_ = static_cast<std::uint64_t> (std::floor (rate / 2.0));
    // A rate below 2 would give 0, and scene 5 takes n_ modulo this value.
    if (half_second_ == 0) half_second_ = 1;
    bp300_ = design::band_pass (300.0, 1.2, rate);
    lp900_ = design::low_pass (900.0, 0.7, rate);
    pk3000_ = design::peaking_amplitude (3000.0, 1.0, 1.678804, rate);
    bp3200_ = design::band_pass (3200.0, 2.0, rate);
    restart();
}

void Sim::restart()
{
    n_ = 0;
    // The index is the stage of a two-stage band-pass, not the channel.
    for (int s = 0; s < 2; ++s)
    {
        bp300_main_[s].clear();
        bp300_ref_[s].clear();
    }
    lp900_left_.clear();
    lp900_right_.clear();
    pk3000_mem_.clear();
    bp3200_mem_.clear();
}

// A NaN or infinity in a recursive filter's memory would otherwise feed back into later samples.
void Sim::clear_if_not_finite()
{
    for (int s = 0; s < 2; ++s)
    {
        bp300_main_[s].clear_if_not_finite();
        bp300_ref_[s].clear_if_not_finite();
    }
    lp900_left_.clear_if_not_finite();
    lp900_right_.clear_if_not_finite();
    pk3000_mem_.clear_if_not_finite();
    bp3200_mem_.clear_if_not_finite();
}

Sim::Frame Sim::next (int scene)
{
    // Time in double from the 64-bit counter: single precision would turn the tones into
    // staircases after a few minutes.
    const double t = static_cast<double> (n_) / rate_;
    // Scenes that leave ref alone have a silent reference; an unknown scene is silent throughout
    // but still advances the clock.
    Frame f { 0.0f, 0.0f, 0.0f };
    switch (scene)
    {
        case 1:
        case 2:
        {
            const double phase = std::fmod (t, 0.5);
            const float bass = hit (phase, 0.35f, 0.35f);
            // Scene 2 flips the main signal only, so its hit starts against the reference instead
            // of with it.
            f.left = scene == 1 ? bass : -bass;
            f.right = f.left;
            f.ref = hit (phase, 0.5f, 0.12f);
            break;
        }
        case 3:
        {
            const float m = run (bp300_, bp300_main_[1], run (bp300_, bp300_main_[0], a_.next()));
            const float r = run (bp300_, bp300_ref_[1], run (bp300_, bp300_ref_[0], b_.next()));
            f.left = f.right = 3.0f * m;
            f.ref = 3.0f * r;
            break;
        }
        case 4:
            f.left = a_.next();
            f.right = -f.left;
            break;
        case 5:
        {
            // sin(n pi / 2 + pi / 4) only depends on n mod 4.
            static constexpr float kQuarter[4] = { 0.70710678f, 0.70710678f, -0.70710678f, -0.70710678f };
            // The tone has a peak of 1.15 but is sampled beside its crests at 0.813, so the
            // waveform passes 1.0 between samples that do not. At 48000 Hz the first 12 of each
            // 24000 frames are held at 1.0 instead.
            f.left = (n_ % half_second_) < 12 ? 1.0f : 1.15f * kQuarter[n_ % 4];
            f.right = f.left;
            break;
        }
        case 6:
        {
            f.left = 1.4f * run (lp900_, lp900_left_, a_.next());
            f.right = 1.4f * run (lp900_, lp900_right_, b_.next());
            // For 4 ms in each quarter second the reference is 200 times louder, about 46 dB; c_
            // advances on the quiet frames too.
            f.ref = c_.next() * (std::fmod (t, 0.25) < 0.004 ? 4.0f : 0.02f);
            break;
        }
        case 7:
            f.left = f.right = run (pk3000_, pk3000_mem_, a_.next());
            f.ref = b_.next();
            break;
        case 8:
        {
            // Falls in a straight line from 0.06 to 0.03 over each half second, then jumps back.
            const float env = 0.06f * static_cast<float> (1.0 - std::fmod (t, 0.5));
            f.left = env * (tone (t, 110.0) + 0.8f * tone (t, 130.81) + 0.8f * tone (t, 164.81) + 0.8f * tone (t, 220.0));
            f.right = f.left;
            break;
        }
        case 9:
        {
            const float noise = 0.5f * a_.next();
            // c_ is drawn only during the 6 ms burst; the band-pass still runs on the zeros that
            // follow, so its ringing dies away instead of being cut off.
            const float burst = std::fmod (t, 0.2) < 0.006 ? 6.0f * c_.next() : 0.0f;
            f.left = f.right = noise + run (bp3200_, bp3200_mem_, burst);
            f.ref = b_.next();
            break;
        }
        case 10:
            // A quarter of the amplitude puts the main noise about 12 dB under the reference.
            f.left = f.right = 0.25f * a_.next();
            f.ref = b_.next();
            break;
        default:
            break;
    }
    ++n_;
    return f;
}

void Sim::generate (int scene, float* left, float* right, float* ref_left, float* ref_right, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i)
    {
        const Frame f = next (scene);
        left[i] = f.left;
        right[i] = f.right;
        ref_left[i] = ref_right[i] = f.ref;
    }
}

} // namespace quor
