// The spectrum analyser behind the quor_analyser_ functions.
#pragma once

#include "fft.h"
#include "quor_analyser.h"
#include "scope.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quor
{

// The smallest power of two at or above size, within [256, 65536].
std::size_t analyserSizeFor (std::uint64_t size);

// The periodic Hann window of n points and its sum; one per size, shared by the analysers of that
// size (it is only read after it is made, so it stays in cache from one analyser to the next).
struct HannWindow
{
    std::vector<float> values;
    float sum = 0.0f;
};
std::shared_ptr<const HannWindow> hannWindowOf (std::size_t n);

// 10 log10(power) for a positive normal power, within 2e-5 dB; written to vectorise over whole spectra.
float powerToDecibels (float power);

} // namespace quor

struct QuorAnalyser
{
    QuorAnalyser (std::size_t n, float rate);

    // Takes the n frames ending `endOffset` frames before the write position `position` of the chosen
    // ring, transforms their channel signal and averages it in.
    void computeWindow (const QuorEngine* engine, std::uint64_t position, std::uint64_t endOffset, std::uint32_t source,
                        std::uint32_t channel, std::uint32_t averaging, bool updateDisplay);
    // Writes the windowed channel signal of the n frames from ring frame `start` into the FFT input.
    void loadRing (const quor::Scope& ring, std::uint64_t start, std::uint32_t channel);
    // Writes the channel signal of `count` interleaved stereo frames, windowed, into the FFT input
    // (non-finite values as 0, missing frames as 0).
    void loadChannel (const float* stereo, std::size_t count, std::uint32_t channel);
    // Transforms the FFT input and averages its power in with count `averaging`; false when the FFT failed.
    bool accumulate (std::uint32_t averaging);
    // shownPower from the averaged power, then levels, display and peak; in follow mode those three
    // wait until they are read (a caller that reads only power never pays for them).
    void refreshDisplay();
    // levels, display and peak from shownPower, when a follow-mode refresh left them waiting.
    void settleDisplay() const;
    void computeLevels() const;
    void setDisplay (std::uint32_t mode, float newTilt, float newSmoothing);
    void planSmoothing();
    void planTilt();
    void reset();

    const std::size_t n;
    const std::size_t bins;
    const float rate;

    std::shared_ptr<const quor::HannWindow> hann; // shared by every analyser of this size
    float windowSum = 0.0f;
    std::vector<float> tiltOctaves; // log2(max(bin Hz, 1) / 1000) per bin; bin 0 unused
    quor::RealFft fft;

    std::vector<float> power;
    // The power behind levels, before the floor and the tilt: the averaged power itself without
    // smoothing (no copy of it), else the smoothed power in shownPower.
    const float* shown() const { return shownIsPower ? power.data() : shownPower.data(); }
    bool shownIsPower = true;
    std::vector<float> shownPower;
    std::vector<float> tiltGain; // 10^(tilt * tiltOctaves / 10) per bin, for tilt in force; bin 0 is 1
    // Written by reads too, when a follow-mode refresh left them waiting (settleDisplay).
    mutable std::vector<float> levels;
    mutable std::vector<float> display;
    mutable std::vector<float> peak;
    mutable bool displayWaiting = false;
    std::vector<double> sums;
    // Per bin, the running-sum range [lo, hi) and 1 / (hi - lo) of the smoothing width in force.
    std::vector<std::uint32_t> smoothLo;
    std::vector<std::uint32_t> smoothHi;
    std::vector<double> smoothScale;
    bool history = false;

    std::uint32_t peakMode = QUOR_ANALYSER_PEAK_FOLLOW;
    float tilt = 0.0f;
    float smoothing = 0.0f;
};
