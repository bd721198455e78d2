// An engine driven the way the audio callback drives it: all 35 parameter values before
// every block. Plus signal makers and a direct DFT for measuring responses independently
// of the engine's own analyser.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine.h"
#include "quor_dsp.h"

namespace harness
{

constexpr double kPi = 3.14159265358979323846;

struct EngineDeleter
{
    void operator() (QuorEngine* e) const { quor_engine_destroy (e); }
};
using EnginePtr = std::unique_ptr<QuorEngine, EngineDeleter>;

// The values a freshly loaded plug-in sends (its defaults, gains as linear factors).
inline std::vector<float> default_params()
{
    std::vector<float> p (QUOR_PARAM_COUNT, 0.0f);
    p[QUOR_PARAM_HP_FREQ] = 10.0f;
    p[QUOR_PARAM_LP_FREQ] = 20000.0f;
    p[QUOR_PARAM_BAND_FREQ] = 1000.0f;
    p[QUOR_PARAM_BAND_Q] = 2.0f;
    p[QUOR_PARAM_OUTPUT_GAIN] = 1.0f;
    p[QUOR_PARAM_XOVER_LOW] = 300.0f;
    p[QUOR_PARAM_XOVER_HIGH] = 4160.0f;
    p[QUOR_PARAM_XOVER_GAIN_LOW] = 1.0f;
    p[QUOR_PARAM_XOVER_GAIN_MID] = 1.0f;
    p[QUOR_PARAM_XOVER_GAIN_HIGH] = 1.0f;
    p[QUOR_PARAM_BAND_GAIN] = 9.0f;
    return p;
}

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (std::size_t frames = 0) : left (frames, 0.0f), right (frames, 0.0f) {}
    std::size_t frames() const { return left.size(); }
};

class Harness
{
public:
    explicit Harness (float rate = 48000.0f) : engine_ (quor_engine_create (512, rate)), params_ (default_params()) {}

    QuorEngine* get() const { return engine_.get(); }
    QuorEngine& engine() const { return *engine_; }
    void set (std::uint32_t index, float value) { params_[index] = value; }
    float rate() const { return quor_engine_sample_rate (engine_.get()); }

    // Processes the signal in place in blocks of `block` frames, with an optional reference.
    void run (Stereo& s, std::size_t block = 512, const Stereo* reference = nullptr)
    {
        for (std::size_t at = 0; at < s.frames(); at += block)
        {
            const std::size_t n = std::min (block, s.frames() - at);
            send_params();
            quor_engine_process_with_reference (engine_.get(), s.left.data() + at, s.right.data() + at,
                                                reference ? reference->left.data() + at : nullptr,
                                                reference ? reference->right.data() + at : nullptr, n);
        }
    }

    // `frames` of silence in, the engine's output back (scenes, trainer).
    Stereo run_silence (std::size_t frames, std::size_t block = 512)
    {
        Stereo s (frames);
        run (s, block);
        return s;
    }

    void send_params()
    {
        for (std::uint32_t i = 0; i < QUOR_PARAM_COUNT; ++i) quor_engine_set_parameter (engine_.get(), i, params_[i]);
    }

    QuorMeters meters() const
    {
        QuorMeters m {};
        quor_engine_get_meters (engine_.get(), &m);
        return m;
    }

private:
    EnginePtr engine_;
    std::vector<float> params_;
};

inline Stereo sine (std::size_t frames, double hz, double rate, double amplitude = 1.0, double phase = 0.0)
{
    Stereo s (frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const float v = static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (i) / rate + phase));
        s.left[i] = s.right[i] = v;
    }
    return s;
}

inline Stereo noise (std::size_t frames, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (static_cast<float> (-amplitude), static_cast<float> (amplitude));
    Stereo s (frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        s.left[i] = dist (gen);
        s.right[i] = dist (gen);
    }
    return s;
}

inline double rms (const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

// The transfer function at `hz` from an impulse response: a direct DFT evaluated at that
// frequency, in double, with the rotation recomputed every 1024 samples to stay exact.
inline std::complex<double> response_at (const std::vector<float>& ir, double hz, double rate)
{
    const double w = 2.0 * kPi * hz / rate;
    std::complex<double> sum = 0.0;
    std::complex<double> rot = 1.0;
    const std::complex<double> step = std::polar (1.0, -w);
    for (std::size_t n = 0; n < ir.size(); ++n)
    {
        if (n % 1024 == 0) rot = std::polar (1.0, -w * static_cast<double> (n));
        sum += static_cast<double> (ir[n]) * rot;
        rot *= step;
    }
    return sum;
}

inline double response_db (const std::vector<float>& ir, double hz, double rate)
{
    return 20.0 * std::log10 (std::abs (response_at (ir, hz, rate)));
}

// Log-spaced frequencies from 20 Hz to 20 kHz.
inline std::vector<double> sweep_frequencies (int count = 240)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i) f.push_back (20.0 * std::pow (1000.0, i / static_cast<double> (count - 1)));
    return f;
}

// The left channel's impulse response of the engine as configured (both channels get the
// impulse), after the parameters have settled on silence.
inline std::vector<float> impulse_response (Harness& h, std::size_t frames = 65536)
{
    h.run_silence (48000);
    Stereo s (frames);
    s.left[0] = s.right[0] = 1.0f;
    h.run (s);
    return s.left;
}

} // namespace harness
