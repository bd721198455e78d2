// Second-order sections shared by every filter of the engine: coefficients already
// divided by a0, transposed direct form II, one memory pair per channel. Coefficients
// and memories are doubles: in single precision the 50 Hz Linkwitz-Riley splits of the
// listen bank no longer sum flat (a few hundredths of a dB low end error), and scalar
// double arithmetic costs the same here. Signals between sections stay 32-bit floats.
#pragma once

#include <cmath>
#include <cstddef>

namespace quor
{

struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct BiquadMemory
{
    double s1 = 0.0, s2 = 0.0;

    void clear() { s1 = s2 = 0.0; }
    bool finite() const { return std::isfinite (s1) && std::isfinite (s2); }
    // A memory that overflowed would keep the section silent (NaN in, zero out) for good.
    void clear_if_not_finite()
    {
        if (! finite()) clear();
    }
};

inline float run (const Biquad& c, BiquadMemory& m, float x)
{
    const double in = x;
    const double y = c.b0 * in + m.s1;
    m.s1 = c.b1 * in - c.a1 * y + m.s2;
    m.s2 = c.b2 * in - c.a2 * y;
    return static_cast<float> (y);
}

// One section over a stereo span in place; both channels in one loop so their
// independent recursions overlap.
inline void run_stereo (const Biquad& c, BiquadMemory& ml, BiquadMemory& mr, float* left, float* right,
                        std::size_t frames)
{
    const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    double l1 = ml.s1, l2 = ml.s2, r1 = mr.s1, r2 = mr.s2;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double xl = left[i], xr = right[i];
        const double yl = b0 * xl + l1;
        const double yr = b0 * xr + r1;
        l1 = b1 * xl - a1 * yl + l2;
        r1 = b1 * xr - a1 * yr + r2;
        l2 = b2 * xl - a2 * yl;
        r2 = b2 * xr - a2 * yr;
        left[i] = static_cast<float> (yl);
        right[i] = static_cast<float> (yr);
    }
    ml.s1 = l1;
    ml.s2 = l2;
    mr.s1 = r1;
    mr.s2 = r2;
}

// Audio EQ Cookbook designs; every frequency is first limited to 0.49 x rate.
namespace design
{
constexpr double butterworth_q = 0.70710678118654752;
Biquad low_pass (double freq, double q, double rate);
Biquad high_pass (double freq, double q, double rate);
Biquad band_pass (double freq, double q, double rate); // 0 dB peak
Biquad notch (double freq, double q, double rate);
Biquad peaking (double freq, double q, double gain_db, double rate);
// Peaking with the amplitude factor A = 10^(gain / 40) given directly.
Biquad peaking_amplitude (double freq, double q, double amplitude, double rate);
} // namespace design

} // namespace quor
