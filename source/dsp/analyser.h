// The spectrum analyser behind the quor_analyser_ functions.
#pragma once

#include "fft.h"
#include "quor_analyser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quor {

// The smallest power of two at or above size, within [256, 65536].
std::size_t analyserSizeFor(std::uint64_t size);

} // namespace quor

struct QuorAnalyser {
    QuorAnalyser(std::size_t n, float rate);

    // Fills the FFT input with the channel signal of the n frames ending `endOffset` frames before the
    // write position `position` of the chosen ring, then runs one windowed transform and averages it in.
    void computeWindow(const QuorEngine* engine, std::uint64_t position, std::uint64_t endOffset, std::uint32_t source,
                       std::uint32_t channel, std::uint32_t averaging, bool updateDisplay);
    // Windows the FFT input, transforms and averages with count `averaging`; false when the FFT failed.
    bool accumulate(std::uint32_t averaging);
    // levels, display and peak from the averaged power.
    void refreshDisplay();
    void setDisplay(std::uint32_t mode, float newTilt, float newSmoothing);
    void reset();

    const std::size_t n;
    const std::size_t bins;
    const float rate;

    std::vector<float> window;
    float windowSum = 0.0f;
    std::vector<float> tiltOctaves; // log2(max(bin Hz, 1) / 1000) per bin; bin 0 unused
    quor::RealFft fft;
    std::vector<float> frames;          // n interleaved stereo frames of the main ring
    std::vector<float> referenceFrames; // n interleaved stereo frames of the reference ring

    std::vector<float> power;
    std::vector<float> levels;
    std::vector<float> display;
    std::vector<float> peak;
    std::vector<double> sums;
    bool history = false;

    std::uint32_t peakMode = QUOR_ANALYSER_PEAK_FOLLOW;
    float tilt = 0.0f;
    float smoothing = 0.0f;
};
