/*
 * Turns a frequency, a Q and a sample rate into the five coefficients of a Biquad. Each design
 * takes the sine and cosine from angle_of, builds six raw coefficients and hands them to
 * normalised, which divides by a0 so that run needs no division. Nothing is stored between calls;
 * q, rate and the peaking amplitude are divisors and must not be zero.
 */
#include "biquad.h"

#include <algorithm>

namespace quor::design
{
namespace
{

constexpr double two_pi = 6.283185307179586476925;

struct Angle
{
    double c, s;
};

Angle angle_of (double freq, double rate)
{
    // Keeps w below pi, where the sine and so alpha would be 0 and the poles would sit on the unit
    // circle.
    const double f = std::min (freq, 0.49 * rate);
    const double w = two_pi * f / rate;
    return { std::cos (w), std::sin (w) };
}

Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    Biquad c;
    c.b0 = b0 / a0;
    c.b1 = b1 / a0;
    c.b2 = b2 / a0;
    c.a1 = a1 / a0;
    c.a2 = a2 / a0;
    return c;
}

} // namespace

Biquad low_pass (double freq, double q, double rate)
{
    const Angle a = angle_of (freq, rate);
    const double alpha = a.s / (2.0 * q);
    return normalised ((1.0 - a.c) / 2.0, 1.0 - a.c, (1.0 - a.c) / 2.0, 1.0 + alpha, -2.0 * a.c, 1.0 - alpha);
}

Biquad high_pass (double freq, double q, double rate)
{
    const Angle a = angle_of (freq, rate);
    const double alpha = a.s / (2.0 * q);
    return normalised ((1.0 + a.c) / 2.0, -(1.0 + a.c), (1.0 + a.c) / 2.0, 1.0 + alpha, -2.0 * a.c, 1.0 - alpha);
}

Biquad band_pass (double freq, double q, double rate)
{
    const Angle a = angle_of (freq, rate);
    const double alpha = a.s / (2.0 * q);
    return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * a.c, 1.0 - alpha);
}

Biquad notch (double freq, double q, double rate)
{
    const Angle a = angle_of (freq, rate);
    const double alpha = a.s / (2.0 * q);
    return normalised (1.0, -2.0 * a.c, 1.0, 1.0 + alpha, -2.0 * a.c, 1.0 - alpha);
}

Biquad peaking_amplitude (double freq, double q, double amp, double rate)
{
    const Angle a = angle_of (freq, rate);
    const double alpha = a.s / (2.0 * q);
    return normalised (1.0 + alpha * amp, -2.0 * a.c, 1.0 - alpha * amp, 1.0 + alpha / amp, -2.0 * a.c,
                       1.0 - alpha / amp);
}

Biquad peaking (double freq, double q, double gain_db, double rate)
{
    // 40, not 20, because amp acts twice, above and below the fraction: 6 dB gives 1.413, squared
    // about 2 at the centre.
    return peaking_amplitude (freq, q, std::pow (10.0, gain_db / 40.0), rate);
}

} // namespace quor::design
