// Engines whose scope rings hold a chosen signal, for the analyser, key and band-dynamics tests.
#pragma once

#include "quor_dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace ringfx
{

constexpr double kPi = 3.14159265358979323846;

struct EngineDeleter
{
    void operator() (QuorEngine* e) const { quor_engine_destroy (e); }
};
using EnginePtr = std::unique_ptr<QuorEngine, EngineDeleter>;

struct AnalyserDeleter
{
    void operator() (QuorAnalyser* a) const { quor_analyser_destroy (a); }
};
using AnalyserPtr = std::unique_ptr<QuorAnalyser, AnalyserDeleter>;

// Default parameters leave the signal untouched: high-pass and low-pass sit at their off positions,
// no band, crossover or bell is active and every gain is 1.
inline EnginePtr makeEngine (float rate = 48000.0f)
{
    return EnginePtr (quor_engine_create (512, rate));
}

// Frame source: writes the main left/right and the reference left/right of frame i.
using FrameFn = std::function<void (std::uint64_t i, float& l, float& r, float& refL, float& refR)>;

// Runs `frames` frames through the engine in blocks, numbering frames from `first`.
inline void feed (QuorEngine* engine, std::uint64_t frames, const FrameFn& source, std::uint64_t first = 0,
                  std::size_t block = 4096)
{
    std::vector<float> l (block), r (block), rl (block), rr (block);
    for (std::uint64_t done = 0; done < frames;)
    {
        const std::size_t n = static_cast<std::size_t> (std::min<std::uint64_t> (block, frames - done));
        for (std::size_t i = 0; i < n; ++i) source (first + done + i, l[i], r[i], rl[i], rr[i]);
        quor_engine_process_with_reference (engine, l.data(), r.data(), rl.data(), rr.data(), n);
        done += n;
    }
}

// Same signal on both channels, no reference content.
inline void feedMono (QuorEngine* engine, std::uint64_t frames, const std::function<float (std::uint64_t)>& x,
                      std::uint64_t first = 0)
{
    feed (
        engine, frames, [&] (std::uint64_t i, float& l, float& r, float& rl, float& rr)
        {
        l = r = x(i);
        rl = rr = 0.0f; },
        first);
}

inline float sine (double hz, double rate, std::uint64_t i, double amplitude = 1.0)
{
    const double cycles = hz * static_cast<double> (i) / rate;
    return static_cast<float> (amplitude * std::sin (2.0 * kPi * (cycles - std::floor (cycles))));
}

// Frequency of the centre of bin k.
inline double binHz (std::uint64_t k, double rate, std::uint64_t n)
{
    return static_cast<double> (k) * rate / static_cast<double> (n);
}

inline std::vector<float> whiteNoise (std::size_t n, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v (n);
    for (auto& x : v) x = dist (rng);
    return v;
}

} // namespace ringfx
