#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quor
{

const float TruePeak::kCoefficients[kPhases][kTapsPerPhase] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
      0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
      0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
      0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
      0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
      0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
      0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
      0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
      0.0109863281250f, 0.0017089843750f },
};

TruePeak::TruePeak() { prepare (48000.0); }

void TruePeak::prepare (double sampleRate)
{
    std::memset (history_, 0, sizeof (history_));
    const double perFrame = std::exp (-1.0 / (0.2 * sampleRate));
    double factor = 1.0;
    for (float& f : fall_)
    {
        f = static_cast<float> (factor);
        factor *= perFrame;
    }
    truePeak_[0] = truePeak_[1] = 0.0f;
    maximum_ = 0.0f;
    clips_ = 0;
}

void TruePeak::resetStatistics()
{
    truePeak_[0] = truePeak_[1] = 0.0f;
    maximum_ = 0.0f;
    clips_ = 0;
}

TruePeak::ChunkPeak TruePeak::processChannel (int channel, const float* input, int frames)
{
    // One run of contiguous samples: the history, then this chunk. The window of frame i
    // is line[i] .. line[i + 11], oldest first.
    float line[kHistory + kChunk];
    std::memcpy (line, history_[channel], sizeof (history_[channel]));
    std::memcpy (line + kHistory, input, sizeof (float) * static_cast<size_t> (frames));

    float framePeak[kChunk];
    for (int i = 0; i < frames; ++i)
    {
        const float* w = line + i;
        float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;
        for (int k = 0; k < kTapsPerPhase; ++k)
        {
            p0 += kCoefficients[0][k] * w[k];
            p1 += kCoefficients[1][k] * w[k];
            p2 += kCoefficients[2][k] * w[k];
            p3 += kCoefficients[3][k] * w[k];
        }
        const float a = std::max (std::fabs (w[kHistory]), std::fabs (p0));
        const float b = std::max (std::fabs (p1), std::max (std::fabs (p2), std::fabs (p3)));
        // Samples near the float limit overflow the interpolator's sums (to infinity, or NaN
        // where infinities of both signs meet); such a frame reads as the largest float, so
        // the reading still falls back afterwards instead of staying non-finite.
        const float peak = std::max (a, b);
        framePeak[i] = std::isfinite (peak) ? peak : std::numeric_limits<float>::max();
    }

    // The running reading r <- max(r * fall, peak) unrolled over the chunk: what it holds at
    // the chunk's end is the largest peak times the fall since its frame.
    ChunkPeak out { 0.0f, 0.0f };
    for (int i = 0; i < frames; ++i)
    {
        out.weighted = std::max (out.weighted, framePeak[i] * fall_[frames - 1 - i]);
        out.highest = std::max (out.highest, framePeak[i]);
    }

    std::memcpy (history_[channel], line + frames, sizeof (history_[channel]));
    return out;
}

void TruePeak::process (const float* left, const float* right, int frames)
{
    for (int start = 0; start < frames; start += kChunk)
    {
        const int n = std::min (kChunk, frames - start);
        const ChunkPeak l = processChannel (0, left + start, n);
        const ChunkPeak r = processChannel (1, right + start, n);
        truePeak_[0] = std::max (truePeak_[0] * fall_[n], l.weighted);
        truePeak_[1] = std::max (truePeak_[1] * fall_[n], r.weighted);
        maximum_ = std::max (maximum_, std::max (l.highest, r.highest));

        std::uint32_t clipped = 0;
        for (int i = start; i < start + n; ++i)
            clipped += (std::fabs (left[i]) >= 1.0f || std::fabs (right[i]) >= 1.0f) ? 1u : 0u;
        const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - clips_;
        clips_ += std::min (clipped, room);
    }
}

} // namespace quor
