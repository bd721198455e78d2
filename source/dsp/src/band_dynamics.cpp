/*
 * Measures seven frequency bands of a stereo stretch: mid and side level, left/right correlation,
 * and how far short bursts stand out from the usual level. The engine entry point copies the
 * latest frames from the scope ring, replaces non-finite samples and passes them to
 * analyseBandDynamics. That runs analyseBand once per row of the band table, each time on the
 * unfiltered input with fresh filter memories, so no band depends on another. The bands share only
 * a scratch vector for block powers, which analyseBand clears before use.
 */
#include "band_dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quor
{

const float kDynamicsBands[QUOR_BAND_DYNAMICS_BANDS][2] = {
    { 20.0f, 60.0f },
    { 60.0f, 150.0f },
    { 150.0f, 400.0f },
    { 400.0f, 1500.0f },
    { 1500.0f, 5000.0f },
    { 5000.0f, 10000.0f },
    { 10000.0f, 20000.0f },
};

namespace
{

constexpr std::uint64_t kRingFrames = QUOR_SCOPE_RING_FRAMES;
constexpr std::uint64_t kShortestWindow = 1024;
constexpr std::uint64_t kLongestWindow = 131072;
constexpr float kFloorDb = -140.0f;

// Butterworth section in transposed direct form II, 32-bit like the rest of the engine's filters.
struct Section
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x)
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

Section butterworth (bool highPass, float hz, float rate)
{
    const double f = std::min (static_cast<double> (hz), 0.49 * static_cast<double> (rate));
    const double w = 2.0 * 3.14159265358979323846 * f / static_cast<double> (rate);
    const double c = std::cos (w);
    // The cookbook's sin(w) / (2Q) with Q = 1 / sqrt(2), the Butterworth value. The design runs in
    // double and is rounded to float only when stored.
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;
    Section s;
    const double edge = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    s.b0 = static_cast<float> (edge / a0);
    s.b1 = static_cast<float> ((highPass ? -2.0 * edge : 2.0 * edge) / a0);
    s.b2 = static_cast<float> (edge / a0);
    s.a1 = static_cast<float> (-2.0 * c / a0);
    s.a2 = static_cast<float> ((1.0 - alpha) / a0);
    return s;
}

float meanPowerDb (double meanSquare)
{
    // Zero has no logarithm, so silence gets the floor directly.
    return meanSquare > 0.0 ? std::max (static_cast<float> (10.0 * std::log10 (meanSquare)), kFloorDb) : kFloorDb;
}

QuorBandDynamics analyseBand (const float* stereo, std::size_t frames, float rate, float lo, float hi,
                              std::vector<double>& blockPowers)
{
    // An edge at or above 0.45 of the rate gets no filter. At 44100 Hz the limit is 19845 Hz, so
    // the top band runs without its low-pass; at 48000 Hz it is 21600 Hz and both filters apply.
    const bool useHighPass = lo > 0.0f && lo < 0.45f * rate;
    const bool useLowPass = hi < 0.45f * rate;
    Section hpL, hpR, lpL, lpR;
    if (useHighPass) hpL = hpR = butterworth (true, lo, rate);
    if (useLowPass) lpL = lpR = butterworth (false, hi, rate);

    // Up to 50 ms is filtered but not measured, so the filters' start-up does not count. At 48000
    // Hz that is 2400 frames, but a window of 1024 gives up only a quarter, 256. The quarter also
    // keeps frames - warmUp from going below zero.
    const std::size_t warmUp = std::min (frames / 4, static_cast<std::size_t> (std::floor (0.05 * static_cast<double> (rate))));
    // Blocks of 10 ms, 480 frames at 48000 Hz. The minimum of 16 is what the reserve in
    // analyseBandDynamics counts on.
    const std::size_t block = std::max<std::size_t> (static_cast<std::size_t> (std::floor (0.01 * static_cast<double> (rate))), 16);
    const double measured = static_cast<double> (std::max<std::size_t> (frames - warmUp, 1));

    double sumMid = 0.0, sumSide = 0.0, sumL = 0.0, sumR = 0.0, sumLR = 0.0, blockSum = 0.0;
    std::size_t inBlock = 0;
    blockPowers.clear();
    for (std::size_t i = 0; i < frames; ++i)
    {
        float l = stereo[2 * i];
        float r = stereo[2 * i + 1];
        if (useHighPass)
        {
            l = hpL.process (l);
            r = hpR.process (r);
        }
        if (useLowPass)
        {
            l = lpL.process (l);
            r = lpR.process (r);
        }
        if (i < warmUp) continue;
        const double ld = l, rd = r;
        const double m = (ld + rd) / 2.0, s = (ld - rd) / 2.0;
        sumMid += m * m;
        sumSide += s * s;
        sumL += ld * ld;
        sumR += rd * rd;
        sumLR += ld * rd;
        blockSum += m * m;
        // A last, incomplete block counts in the sums but not in blockPowers.
        if (++inBlock == block)
        {
            blockPowers.push_back (blockSum / static_cast<double> (block));
            blockSum = 0.0;
            inBlock = 0;
        }
    }

    const double midMS = sumMid / measured;
    const double sideMS = sumSide / measured;
    QuorBandDynamics out { 0.0f, 1.0f, meanPowerDb (midMS), meanPowerDb (sideMS) };
    // Below about -120 dB the ratios would only describe rounding noise, so the defaults stand.
    if (midMS + sideMS <= 1e-12) return out;

    // Fewer than 8 blocks leave the transient at 0. At 48000 Hz a window of 4096 has 3072 measured
    // frames, 6 blocks; one of 8192 has 6144, 12 blocks.
    if (blockPowers.size() >= 8)
    {
        std::sort (blockPowers.begin(), blockPowers.end());
        const std::size_t count = blockPowers.size();
        const double median = blockPowers[count / 2];
        const double p95 = blockPowers[std::min (95 * count / 100, count - 1)];
        // A floor under the median keeps near-silent gaps between hits from running to infinity.
        const double floor = std::max (median, 0.0001 * (midMS + sideMS));
        // A median of 0.001 and a 95th percentile of 0.1 give 20 dB. The small terms keep the
        // quotient finite.
        const double db = 10.0 * std::log10 ((p95 + 1e-12) / (floor + 1e-12));
        out.transientDb = static_cast<float> (std::clamp (db, 0.0, 40.0));
    }
    // Equal channels give 1, inverted ones -1. A silent channel would divide by zero, so the
    // default stays; the clamp takes off rounding excess.
    if (sumL > 0.0 && sumR > 0.0) out.correlation = static_cast<float> (std::clamp (sumLR / std::sqrt (sumL * sumR), -1.0, 1.0));
    return out;
}

} // namespace

void analyseBandDynamics (const float* stereo, std::size_t frames, float rate, QuorBandDynamics* out)
{
    std::vector<double> blockPowers;
    blockPowers.reserve (frames / 16 + 1);
    for (int band = 0; band < QUOR_BAND_DYNAMICS_BANDS; ++band)
        out[band] = analyseBand (stereo, frames, rate, kDynamicsBands[band][0], kDynamicsBands[band][1], blockPowers);
}

} // namespace quor

extern "C" uint64_t quor_engine_band_dynamics (const QuorEngine* engine, uint64_t window, QuorBandDynamics* destination,
                                               uint64_t capacity) QUOR_NOEXCEPT
{
    if (engine == nullptr || destination == nullptr || capacity < QUOR_BAND_DYNAMICS_BANDS) return 0;
    const std::uint64_t frames = std::clamp<std::uint64_t> (window, quor::kShortestWindow, quor::kLongestWindow);
    const std::uint64_t position = quor_engine_scope_position (engine) % quor::kRingFrames;
    // The ring length is added before subtracting so that a window reaching back past frame 0
    // continues from the ring's end: position 100 with 1024 frames starts 924 frames before it.
    const std::uint64_t start = (position + quor::kRingFrames - frames) % quor::kRingFrames;

    // Starts as silence, so if fewer frames are copied than asked for, the rest is analysed as
    // zeros.
    std::vector<float> stereo (2 * frames, 0.0f);
    const std::uint64_t got = quor_engine_copy_scope_window_at (engine, stereo.data(), nullptr, frames, frames, start);
    // A non-finite sample would poison every sum and break the sort's ordering; it counts as silence.
    for (std::size_t i = 0; i < 2 * got; ++i)
        if (! std::isfinite (stereo[i])) stereo[i] = 0.0f;

    quor::analyseBandDynamics (stereo.data(), static_cast<std::size_t> (frames), quor_engine_sample_rate (engine), destination);
    return QUOR_BAND_DYNAMICS_BANDS;
}
