// Test signals for loudness and true-peak checks: sines, stepped tone sequences after the
// EBU test descriptions, and deterministic programme-like material.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace loudness_signals
{

constexpr double kPi = 3.14159265358979323846;

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
    std::size_t frames() const { return left.size(); }
};

inline double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
inline double gainToDb (double gain) { return 20.0 * std::log10 (gain); }

// A sine of `frames` frames, phase in radians at frame 0.
inline std::vector<float> sine (std::size_t frames, double hz, double rate, double amplitude,
                                double phase = 0.0)
{
    std::vector<float> out (frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (i) / rate + phase));
    return out;
}

// A level step of a tone sequence: the level in dBFS (sine peak) and the duration.
struct Step
{
    double dbfs;
    double seconds;
};

// The same 1 kHz sine on both channels, stepping through the levels with continuous phase.
inline Stereo steppedSine (const std::vector<Step>& steps, double rate, double hz = 1000.0)
{
    Stereo s;
    double phase = 0.0;
    const double advance = 2.0 * kPi * hz / rate;
    for (const Step& step : steps)
    {
        const auto n = static_cast<std::size_t> (std::llround (step.seconds * rate));
        const double amplitude = dbToGain (step.dbfs);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto v = static_cast<float> (amplitude * std::sin (phase));
            s.left.push_back (v);
            s.right.push_back (v);
            phase = std::fmod (phase + advance, 2.0 * kPi);
        }
    }
    return s;
}

// Deterministic white noise (xorshift32) through Paul Kellet's pink filter; about -13 dBFS RMS.
class Pink
{
public:
    explicit Pink (std::uint32_t seed) : state_ (seed ? seed : 1u) {}
    double white()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double> (state_) / 2147483648.0 - 1.0;
    }
    double next()
    {
        const double w = white();
        b_[0] = 0.99886 * b_[0] + w * 0.0555179;
        b_[1] = 0.99332 * b_[1] + w * 0.0750759;
        b_[2] = 0.96900 * b_[2] + w * 0.1538520;
        b_[3] = 0.86650 * b_[3] + w * 0.3104856;
        b_[4] = 0.55000 * b_[4] + w * 0.5329522;
        b_[5] = -0.7616 * b_[5] - w * 0.0168980;
        const double out = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + w * 0.5362;
        b_[6] = w * 0.115926;
        return out * 0.11;
    }

private:
    std::uint32_t state_;
    double b_[7] = {};
};

// About 96 s of programme-like stereo material: pink noise stepped through levels (partly
// correlated between channels), tones from bass to near Nyquist (some with inter-sample
// peaks), and silence gaps, all with short fades so no step is infinitely fast.
inline Stereo programme (double rate)
{
    Stereo s;
    Pink shared (0x1234567u), left (0x2468aceu), right (0x13579bdu);
    auto add = [&] (double seconds, const std::function<void (double t, float& l, float& r)>& make)
    {
        const auto n = static_cast<std::size_t> (std::llround (seconds * rate));
        const double fade = 0.01 * rate;
        for (std::size_t i = 0; i < n; ++i)
        {
            float l = 0.0f, r = 0.0f;
            make (static_cast<double> (i) / rate, l, r);
            const double edge = std::min (1.0, std::min (static_cast<double> (i), static_cast<double> (n - 1 - i)) / fade);
            s.left.push_back (static_cast<float> (l * edge));
            s.right.push_back (static_cast<float> (r * edge));
        }
    };
    auto pinkAt = [&] (double db, double width)
    {
        return [&, db, width] (double, float& l, float& r)
        {
            const double g = dbToGain (db) * 3.0; // the generator sits near -10 dBFS RMS
            const double c = shared.next();
            l = static_cast<float> (g * ((1.0 - width) * c + width * left.next()));
            r = static_cast<float> (g * ((1.0 - width) * c + width * right.next()));
        };
    };
    auto toneAt = [&] (double hz, double db, double phaseR)
    {
        return [=] (double t, float& l, float& r)
        {
            const double a = dbToGain (db);
            l = static_cast<float> (a * std::sin (2.0 * kPi * hz * t + 0.3));
            r = static_cast<float> (a * std::sin (2.0 * kPi * hz * t + 0.3 + phaseR));
        };
    };
    auto silence = [] (double, float& l, float& r)
    { l = r = 0.0f; };

    // The quiet passage and the loud ending are long enough for the range's 10th and 95th
    // percentiles to fall inside them rather than on a transition.
    add (12.0, pinkAt (-24.0, 0.4));
    const double levels[] = { -24, -18, -21, -15, -27, -20 };
    for (int i = 0; i < 6; ++i) add (4.3, pinkAt (levels[i], 0.3 + 0.1 * i));
    add (1.5, silence);
    add (5.0, toneAt (60.0, -14.0, 0.0));
    add (4.0, toneAt (997.0, -20.0, kPi));
    add (3.0, toneAt (rate / 4.0 - 7.0, -14.0, 0.5));
    add (3.0, toneAt (rate * 0.45, -16.0, 1.0));
    add (2.0, silence);
    add (6.0, toneAt (5000.0, -26.0, 0.2));
    for (int i = 0; i < 6; ++i) add (2.2, pinkAt (-16.0 - 4.0 * (i % 3), 0.9));
    add (0.7, silence);
    add (5.0, pinkAt (-50.0, 0.5)); // under both relative gates
    add (12.0, pinkAt (-6.0, 0.1));
    return s;
}

// Feeds `signal` to `process` in blocks of `block` frames (the last one shorter).
inline void inBlocks (const Stereo& signal, std::size_t block,
                      const std::function<void (const float*, const float*, int)>& process)
{
    for (std::size_t at = 0; at < signal.frames(); at += block)
    {
        const std::size_t n = std::min (block, signal.frames() - at);
        process (signal.left.data() + at, signal.right.data() + at, static_cast<int> (n));
    }
}

} // namespace loudness_signals
