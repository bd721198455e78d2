#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quor
{

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kMeanFloor = 1e-12;
constexpr double kLowestLoudness = -70.0; // the bottom of both histograms and the absolute gate

// Prototype of the pre-filter (high shelf) and of the RLB high-pass. With these the
// bilinear transform gives the published 48 kHz coefficients to the last printed digit.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfHighGain = 1.5848647011308556; // +4 dB
constexpr double kShelfBandGain = 1.2587209302325617;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// The pre-warped corner; kept below Nyquist so that very low rates still get a stable
// (if no longer exact) filter.
double prewarp (double hz, double sampleRate)
{
    return std::tan (kPi * std::min (hz, 0.49 * sampleRate) / sampleRate);
}

float loudnessOf (double meanSquare)
{
    if (! (meanSquare > kMeanFloor)) return Loudness::kNoLoudness;
    return static_cast<float> (10.0 * std::log10 (meanSquare) - 0.691);
}

// Histogram bin of a loudness above the absolute gate, for bins of 1/perLu LU from -70.
int binOf (double lufs, int perLu, int bins)
{
    const double bin = std::floor ((lufs - kLowestLoudness) * perLu);
    return static_cast<int> (std::clamp (bin, 0.0, static_cast<double> (bins - 1)));
}

// First bin at or above a gate; `bins` when the gate lies above the histogram.
int gateBinOf (double lufs, int perLu, int bins)
{
    const double bin = std::ceil ((lufs - kLowestLoudness) * perLu);
    if (bin > bins - 1) return bins;
    return bin < 0.0 ? 0 : static_cast<int> (bin);
}

// The integrated histogram: 0.01 LU bins from -70 to +5 LUFS, then 0.1 LU bins.
constexpr double kFineTop = kLowestLoudness + Loudness::kIntegratedFineBins / static_cast<double> (Loudness::kIntegratedBinsPerLu);
constexpr int kCoarseBins = Loudness::kIntegratedBins - Loudness::kIntegratedFineBins;

int integratedBinOf (double lufs)
{
    if (lufs < kFineTop) return binOf (lufs, Loudness::kIntegratedBinsPerLu, Loudness::kIntegratedFineBins);
    return Loudness::kIntegratedFineBins + binOf (lufs - kFineTop + kLowestLoudness, Loudness::kIntegratedCoarseBinsPerLu, kCoarseBins);
}

int integratedGateBinOf (double lufs)
{
    if (lufs <= kFineTop) return gateBinOf (lufs, Loudness::kIntegratedBinsPerLu, Loudness::kIntegratedFineBins);
    return Loudness::kIntegratedFineBins + gateBinOf (lufs - kFineTop + kLowestLoudness, Loudness::kIntegratedCoarseBinsPerLu, kCoarseBins);
}

double rangeBinCentre (int bin) { return kLowestLoudness + (bin + 0.5) / Loudness::kRangeBinsPerLu; }

struct StageState
{
    double x1, x2, y1, y2;
};

inline double runStage (const BiquadCoefficients& c, StageState& s, double x)
{
    const double y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Memories that have decayed to nothing are set to zero, so silence never runs on
// denormal numbers. 1e-20 is 400 dB below full scale.
inline double flushTiny (double v) { return std::fabs (v) < 1e-20 ? 0.0 : v; }

} // namespace

KWeightingCoefficients kWeightingFor (double sampleRate)
{
    KWeightingCoefficients k {};
    {
        const double K = prewarp (kShelfHz, sampleRate);
        const double a0 = 1.0 + K / kShelfQ + K * K;
        k.shelf.b0 = (kShelfHighGain + kShelfBandGain * K / kShelfQ + K * K) / a0;
        k.shelf.b1 = 2.0 * (K * K - kShelfHighGain) / a0;
        k.shelf.b2 = (kShelfHighGain - kShelfBandGain * K / kShelfQ + K * K) / a0;
        k.shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        k.shelf.a2 = (1.0 - K / kShelfQ + K * K) / a0;
    }
    {
        const double K = prewarp (kHighPassHz, sampleRate);
        const double a0 = 1.0 + K / kHighPassQ + K * K;
        k.highPass.b0 = 1.0;
        k.highPass.b1 = -2.0;
        k.highPass.b2 = 1.0;
        k.highPass.a1 = 2.0 * (K * K - 1.0) / a0;
        k.highPass.a2 = (1.0 - K / kHighPassQ + K * K) / a0;
    }
    return k;
}

Loudness::Loudness()
{
    for (int i = 0; i < kRangeBins; ++i) rangeBinPower_[i] = std::pow (10.0, rangeBinCentre (i) / 10.0);
    prepare (48000.0);
}

void Loudness::prepare (double sampleRate)
{
    coefficients_ = kWeightingFor (sampleRate);
    for (int ch = 0; ch < 2; ++ch)
    {
        shelf_[ch] = Stage {};
        highPass_[ch] = Stage {};
    }
    const double frames = std::clamp (0.1 * sampleRate, 1.0, 1e12);
    subBlockFrames_ = std::llround (frames);
    count_ = 0;
    sum_ = 0.0;
    std::fill (std::begin (ring_), std::end (ring_), 0.0);
    ringNext_ = 0;
    ringFill_ = 0;
    lufsM_ = lufsS_ = kNoLoudness;
    truePeak_.prepare (sampleRate);
    resetStatistics();
}

void Loudness::resetStatistics()
{
    std::fill (std::begin (integratedCount_), std::end (integratedCount_), 0u);
    std::fill (std::begin (integratedEnergy_), std::end (integratedEnergy_), 0.0);
    integratedTotalCount_ = 0.0;
    integratedTotalEnergy_ = 0.0;
    integratedTop_ = -1;
    std::fill (std::begin (rangeCount_), std::end (rangeCount_), 0u);
    lufsI_ = kNoLoudness;
    lra_ = 0.0f;
    maxM_ = maxS_ = kNoLoudness;
    truePeak_.resetStatistics();
    publish();
}

void Loudness::process (const float* left, const float* right, int frames)
{
    if (frames > 0)
    {
        truePeak_.process (left, right, frames);
        int done = 0;
        while (done < frames)
        {
            const std::int64_t room = subBlockFrames_ - count_;
            const int n = static_cast<int> (std::min<std::int64_t> (room, frames - done));
            sum_ += weighAndSum (left + done, right + done, n);
            count_ += n;
            done += n;
            if (count_ == subBlockFrames_)
            {
                completeSubBlock();
                sum_ = 0.0;
                count_ = 0;
            }
        }
    }
    publish();
}

double Loudness::weighAndSum (const float* left, const float* right, int frames)
{
    const BiquadCoefficients shelf = coefficients_.shelf;
    const BiquadCoefficients highPass = coefficients_.highPass;
    StageState sl { shelf_[0].x1, shelf_[0].x2, shelf_[0].y1, shelf_[0].y2 };
    StageState sr { shelf_[1].x1, shelf_[1].x2, shelf_[1].y1, shelf_[1].y2 };
    StageState hl { highPass_[0].x1, highPass_[0].x2, highPass_[0].y1, highPass_[0].y2 };
    StageState hr { highPass_[1].x1, highPass_[1].x2, highPass_[1].y1, highPass_[1].y2 };
    double sumL = 0.0, sumR = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const double zl = runStage (highPass, hl, runStage (shelf, sl, left[i]));
        const double zr = runStage (highPass, hr, runStage (shelf, sr, right[i]));
        sumL += zl * zl;
        sumR += zr * zr;
    }
    auto store = [] (Stage& to, const StageState& s)
    {
        to = Stage { flushTiny (s.x1), flushTiny (s.x2), flushTiny (s.y1), flushTiny (s.y2) };
    };
    store (shelf_[0], sl);
    store (shelf_[1], sr);
    store (highPass_[0], hl);
    store (highPass_[1], hr);
    return sumL + sumR;
}

void Loudness::completeSubBlock()
{
    const int before = ringFill_;
    ring_[ringNext_] = sum_ / static_cast<double> (subBlockFrames_);
    ringNext_ = (ringNext_ + 1) % kShortTermBlocks;
    ringFill_ = std::min (before + 1, kShortTermBlocks);

    // Newest entries first, walking back from the one just written.
    double momentarySum = 0.0, shortTermSum = 0.0;
    for (int i = 0; i < ringFill_; ++i)
    {
        const double v = ring_[(ringNext_ - 1 - i + kShortTermBlocks) % kShortTermBlocks];
        if (i < kMomentaryBlocks) momentarySum += v;
        shortTermSum += v;
    }
    const double momentaryMean = momentarySum / std::min (ringFill_, kMomentaryBlocks);
    const double shortTermMean = shortTermSum / ringFill_;
    lufsM_ = loudnessOf (momentaryMean);
    lufsS_ = loudnessOf (shortTermMean);
    maxM_ = std::max (maxM_, lufsM_);
    maxS_ = std::max (maxS_, lufsS_);

    if (before + 1 >= kShortTermBlocks && lufsS_ > kLowestLoudness)
    {
        ++rangeCount_[binOf (lufsS_, kRangeBinsPerLu, kRangeBins)];
        updateRange();
    }
    if (before + 1 > kMomentaryBlocks - 1)
    {
        if (momentaryMean > kMeanFloor && lufsM_ > kLowestLoudness)
        {
            const int bin = integratedBinOf (lufsM_);
            integratedTop_ = std::max (integratedTop_, bin);
            ++integratedCount_[bin];
            integratedEnergy_[bin] += momentaryMean;
            integratedTotalCount_ += 1.0;
            integratedTotalEnergy_ += momentaryMean;
        }
        updateIntegrated();
    }
}

void Loudness::updateIntegrated()
{
    const double count = integratedTotalCount_, energy = integratedTotalEnergy_;
    if (count == 0.0)
    {
        lufsI_ = kNoLoudness;
        return;
    }
    // The relative gate lies 10 LU below the mean of blocks at least one of which is louder
    // than the mean, so the highest bin always passes it: a gate past that bin (a bin's own
    // rounding, or a block past the histogram's top) is taken as that bin.
    int gate = 0;
    if (energy / count > kMeanFloor)
        gate = std::min (integratedGateBinOf (static_cast<double> (loudnessOf (energy / count)) - 10.0), integratedTop_);
    double gatedCount = 0.0, gatedEnergy = 0.0;
    for (int i = gate; i <= integratedTop_; ++i)
    {
        gatedCount += integratedCount_[i];
        gatedEnergy += integratedEnergy_[i];
    }
    lufsI_ = gatedCount > 0.0 ? loudnessOf (gatedEnergy / gatedCount) : kNoLoudness;
}

void Loudness::updateRange()
{
    lra_ = 0.0f;
    double total = 0.0, power = 0.0;
    for (int i = 0; i < kRangeBins; ++i)
    {
        total += rangeCount_[i];
        power += rangeCount_[i] * rangeBinPower_[i];
    }
    if (total < 2.0) return;

    // The relative gate sits 20 LU below the power mean of the short-term loudness values,
    // as EBU Tech 3342 asks (not below the mean of the values in LU).
    const int gate = gateBinOf (10.0 * std::log10 (power / total) - 20.0, kRangeBinsPerLu, kRangeBins);
    double gated = 0.0;
    for (int i = gate; i < kRangeBins; ++i) gated += rangeCount_[i];
    if (gated < 2.0) return;

    const double lowRank = std::ceil (0.10 * gated);
    const double highRank = std::ceil (0.95 * gated);
    double running = 0.0;
    int low = -1;
    for (int i = gate; i < kRangeBins; ++i)
    {
        running += rangeCount_[i];
        if (low < 0 && running >= lowRank) low = i;
        if (low >= 0 && running >= highRank)
        {
            lra_ = static_cast<float> (std::max (rangeBinCentre (i) - rangeBinCentre (low), 0.0));
            return;
        }
    }
}

void Loudness::publish()
{
    const float values[10] = { truePeak_.left(),
                               truePeak_.right(),
                               truePeak_.maximum(),
                               static_cast<float> (truePeak_.clips()),
                               lufsM_,
                               lufsS_,
                               lufsI_,
                               lra_,
                               maxM_,
                               maxS_ };
    for (int i = 0; i < 10; ++i) published_[i].store (values[i], std::memory_order_relaxed);
}

LoudnessReadings Loudness::readings() const
{
    float v[10];
    for (int i = 0; i < 10; ++i) v[i] = published_[i].load (std::memory_order_relaxed);
    return LoudnessReadings { v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9] };
}

} // namespace quor
