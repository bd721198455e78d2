#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>

namespace kestrine
{
// A key estimate over a chosen time: the chroma of every spectrum frame is summed from the
// frame that starts the capture to the first frame at or after its length, then the
// normalised sum goes to the key estimator. The last result stays until the next capture
// ends. Message thread only; times are the wrapping millisecond counter.
class KeyCapture
{
public:
    struct Result
    {
        bool valid = false; // the capture heard anything at all
        int index = 0;      // key 0..11 major C..B, 12..23 minor C..B
        int runnerUp = 0;
        float correlation = 0.0f; // of the best key
        float margin = 0.0f;      // best minus runner-up correlation
        std::array<float, 12> chroma {};
    };

    // A new request restarts a capture that is running.
    void start (std::uint32_t now) noexcept;
    // One frame's chroma (C first); ends the capture when lengthMs have passed since start.
    void addFrame (const float* chroma12, std::uint32_t now, int lengthMs) noexcept;

    bool isCapturing() const noexcept { return capturing; }
    const Result& result() const noexcept { return last; }

    // The spectrum frame's "key" object.
    juce::var describe (std::uint32_t now, int lengthMs) const;

private:
    bool capturing = false;
    std::uint32_t startMs = 0;
    std::array<double, 12> sums {};
    Result last;
};
} // namespace kestrine
