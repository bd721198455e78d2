#pragma once

#include <atomic>
#include <cstdint>

#include "true_peak.h"

namespace quor
{

// One biquad section: y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2 (a0 divided out).
struct BiquadCoefficients
{
    double b0, b1, b2, a1, a2;
};

// The two stages of the BS.1770 K-weighting: high-shelf pre-filter, then the RLB high-pass.
struct KWeightingCoefficients
{
    BiquadCoefficients shelf;
    BiquadCoefficients highPass;
};

// Designed from the analogue prototypes, so the filter is the same at every rate.
KWeightingCoefficients kWeightingFor (double sampleRate);

// The published loudness results, in the order of their meter fields.
struct LoudnessReadings
{
    float truePeakL; // linear, falls with 0.2 s
    float truePeakR;
    float maxTruePeak; // linear, since the last statistics reset
    float clips;       // clipped frames since the last statistics reset
    float lufsM;       // momentary, LUFS; kNoLoudness when none
    float lufsS;       // short-term
    float lufsI;       // integrated (−70 LUFS absolute and −10 LU relative gates)
    float lra;         // loudness range, LU
    float maxM;        // highest momentary since the last statistics reset
    float maxS;        // highest short-term since the last statistics reset
};

// Loudness after ITU-R BS.1770-4 / EBU R128 (momentary, short-term, integrated, range
// after EBU Tech 3342, maxima), true peak and clips of a stereo output.
//
// prepare, resetStatistics and process belong to the audio thread (prepare only while
// processing is stopped). readings() may be called from any thread: every published value
// is one relaxed atomic, stored at the end of each process call. A reader can see values
// of two consecutive blocks mixed, never a torn value.
class Loudness
{
public:
    static constexpr float kNoLoudness = -100.0f;
    // Both histograms start at −70 LUFS. The integrated one is fine-grained because its
    // relative gate falls inside a bin: with 0.1 LU bins ordinary programme could read
    // almost 0.1 LU off; with 0.01 LU bins up to +5 LUFS the error stays under 0.01 LU.
    // Above that, where only samples far past full scale reach, it goes on in 0.1 LU bins
    // up to +805 LUFS, past what any finite float input can make, so the relative gate of
    // any finite input falls inside the histogram.
    static constexpr int kIntegratedBinsPerLu = 100;
    static constexpr int kIntegratedFineBins = 75 * kIntegratedBinsPerLu;
    static constexpr int kIntegratedCoarseBinsPerLu = 10;
    static constexpr int kIntegratedBins = kIntegratedFineBins + 800 * kIntegratedCoarseBinsPerLu;
    static constexpr int kRangeBinsPerLu = 10;
    static constexpr int kRangeBins = 75 * kRangeBinsPerLu;
    static constexpr int kShortTermBlocks = 30; // 100 ms sub-blocks in 3 s
    static constexpr int kMomentaryBlocks = 4;  // 100 ms sub-blocks in 400 ms

    Loudness();

    // Rebuilds everything for the rate and publishes the reset values.
    void prepare (double sampleRate);

    // Restarts integrated loudness, range, maxima, the highest true peak and the clip count
    // and publishes them at once. Momentary and short-term run on without a gap.
    void resetStatistics();

    void process (const float* left, const float* right, int frames);

    LoudnessReadings readings() const;

    std::int64_t subBlockFrames() const { return subBlockFrames_; }

private:
    struct Stage
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    double weighAndSum (const float* left, const float* right, int frames);
    void completeSubBlock();
    void updateIntegrated();
    void updateRange();
    void publish();

    KWeightingCoefficients coefficients_ {};
    Stage shelf_[2];
    Stage highPass_[2];

    std::int64_t subBlockFrames_ = 4800;
    std::int64_t count_ = 0;
    double sum_ = 0.0;

    double ring_[kShortTermBlocks] = {};
    int ringNext_ = 0;
    int ringFill_ = 0;

    std::uint32_t integratedCount_[kIntegratedBins] = {};
    double integratedEnergy_[kIntegratedBins] = {}; // sum of the blocks' mean squares
    double integratedTotalCount_ = 0.0;
    double integratedTotalEnergy_ = 0.0;
    int integratedTop_ = -1; // the highest bin holding a block, -1 for none
    std::uint32_t rangeCount_[kRangeBins] = {};
    double rangeBinPower_[kRangeBins] = {}; // 10^(centre / 10) for the range gate's power mean

    float lufsM_ = kNoLoudness, lufsS_ = kNoLoudness, lufsI_ = kNoLoudness;
    float lra_ = 0.0f, maxM_ = kNoLoudness, maxS_ = kNoLoudness;

    TruePeak truePeak_;

    std::atomic<float> published_[10];
    static_assert (sizeof (LoudnessReadings) == sizeof (float) * 10, "one float per reading");
    static_assert (std::atomic<float>::is_always_lock_free, "readers must never wait on the audio thread");
};

} // namespace quor
