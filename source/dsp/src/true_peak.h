#pragma once

#include <cstdint>

namespace quor
{

// True peak of a stereo pair after ITU-R BS.1770-4 Annex 2 (4x oversampling with the
// 48-tap, 4-phase interpolator), a falling per-channel reading, the highest true peak
// and the number of clipped frames. Audio-thread state only; Loudness publishes it.
class TruePeak
{
public:
    static constexpr int kPhases = 4;
    static constexpr int kTapsPerPhase = 12;
    // The Annex 2 table, phase by phase; the first coefficient applies to the oldest sample.
    static const float kCoefficients[kPhases][kTapsPerPhase];

    TruePeak();

    // Clears everything, delay lines included; sets the 0.2 s fall for the rate.
    void prepare (double sampleRate);

    // Restarts the readings, the maximum and the clip count. The delay lines keep the
    // recent signal: refilling them from zero would make the interpolator see a step
    // and report a peak that was never there.
    void resetStatistics();

    void process (const float* left, const float* right, int frames);

    float left() const { return truePeak_[0]; }
    float right() const { return truePeak_[1]; }
    float maximum() const { return maximum_; }
    std::uint32_t clips() const { return clips_; }

private:
    static constexpr int kHistory = kTapsPerPhase - 1;
    static constexpr int kChunk = 256;

    // Highest frame true peak of one channel over a chunk, each weighted by the fall it
    // has had until the chunk's end; also the unweighted highest.
    struct ChunkPeak
    {
        float weighted;
        float highest;
    };
    ChunkPeak processChannel (int channel, const float* input, int frames);

    float history_[2][kHistory]; // the last samples of each channel, oldest first
    float truePeak_[2];
    float maximum_ = 0.0f;
    std::uint32_t clips_ = 0;
    float fall_[kChunk + 1]; // fall_[j]: the reading's factor after j frames
};

} // namespace quor
