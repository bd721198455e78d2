// True peak (4x interpolation of BS.1770-4 Annex 2), its fall, its maximum and clip counting.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "helpers/loudness_signals.h"
#include "true_peak.h"

namespace
{

using loudness_signals::gainToDb;
using loudness_signals::kPi;
using loudness_signals::sine;

void feed (quor::TruePeak& tp, const std::vector<float>& left, const std::vector<float>& right, std::size_t block = 512)
{
    for (std::size_t at = 0; at < left.size(); at += block)
    {
        const std::size_t n = std::min (block, left.size() - at);
        tp.process (left.data() + at, right.data() + at, static_cast<int> (n));
    }
}

TEST (TruePeak, InterpolatorPhasesAreTheAnnexTable)
{
    // The table is symmetric: the last two phases are the first two reversed, and the first
    // phase is close to the identity (its centre tap near 1).
    for (int k = 0; k < quor::TruePeak::kTapsPerPhase; ++k)
    {
        EXPECT_EQ (quor::TruePeak::kCoefficients[3][k], quor::TruePeak::kCoefficients[0][11 - k]);
        EXPECT_EQ (quor::TruePeak::kCoefficients[2][k], quor::TruePeak::kCoefficients[1][11 - k]);
    }
    EXPECT_EQ (quor::TruePeak::kCoefficients[0][6], 0.9721679687500f);
    EXPECT_EQ (quor::TruePeak::kCoefficients[1][0], -0.0291748046875f);
}

// Sines whose samples miss the crest: the true peak must still read the amplitude.
struct SineCase
{
    const char* name;
    double divisor; // frequency = rate / divisor
    double phase;   // radians at the first sample
};

void PrintTo (const SineCase& c, std::ostream* os) { *os << c.name; }

class TruePeakSine : public ::testing::TestWithParam<SineCase>
{};

TEST_P (TruePeakSine, HalfAmplitudeReadsMinus6Point02Dbtp)
{
    const SineCase& c = GetParam();
    const double rate = 48000.0;
    const std::vector<float> x = sine (28800, rate / c.divisor, rate, 0.5, c.phase);
    const std::vector<float> warmUp (x.begin(), x.begin() + 4800), measured (x.begin() + 4800, x.end());
    quor::TruePeak tp;
    tp.prepare (rate);
    // The sine's abrupt start is no part of the check: restart the statistics after it.
    feed (tp, warmUp, warmUp);
    tp.resetStatistics();
    feed (tp, measured, measured);
    for (double reading : { tp.left(), tp.right(), tp.maximum() })
    {
        EXPECT_LE (gainToDb (reading), -6.02 + 0.2);
        EXPECT_GE (gainToDb (reading), -6.02 - 0.4);
    }
}

INSTANTIATE_TEST_SUITE_P (Sines, TruePeakSine,
                          ::testing::Values (SineCase { "quarterRate45Degrees", 4.0, kPi / 4.0 },
                                             SineCase { "sixthRate", 6.0, 0.0 },
                                             SineCase { "sixthRate30Degrees", 6.0, kPi / 6.0 },
                                             SineCase { "eighthRate", 8.0, 0.0 },
                                             SineCase { "eighthRate22Degrees", 8.0, kPi / 8.0 }),
                          [] (const ::testing::TestParamInfo<SineCase>& param)
                          { return std::string (param.param.name); });

TEST (TruePeak, QuarterRateFullScaleSineReadsAboveItsSamples)
{
    // Samples at +-0.7071 and never 1: the sample peak is 0.7071, the true peak near 1.
    const std::vector<float> x = sine (48000, 12000.0, 48000.0, 1.0, kPi / 4.0);
    quor::TruePeak tp;
    feed (tp, x, x);
    EXPECT_GT (tp.left(), 0.95f);
    EXPECT_LT (tp.left(), 1.03f);
    EXPECT_EQ (tp.clips(), 0u);
}

TEST (TruePeak, ResetDuringASignalAddsNoPhantomPeak)
{
    // A loud low sine; the reset falls at many points of its cycle. Were the delay lines
    // cleared, the interpolator would see a step from silence at each reset and overshoot.
    const double rate = 48000.0;
    const std::vector<float> x = sine (48000, 997.0, rate, 0.9);
    quor::TruePeak steady;
    feed (steady, x, x);
    const float settled = steady.maximum();
    ASSERT_GT (settled, 0.89f);

    for (std::size_t resetAt = 4096; resetAt < 4096 + 48; resetAt += 3)
    {
        quor::TruePeak tp;
        const std::vector<float> head (x.begin(), x.begin() + static_cast<long> (resetAt));
        const std::vector<float> tail (x.begin() + static_cast<long> (resetAt), x.end());
        feed (tp, head, head);
        tp.resetStatistics();
        EXPECT_EQ (tp.maximum(), 0.0f);
        EXPECT_EQ (tp.left(), 0.0f);
        tp.process (tail.data(), tail.data(), 32);
        EXPECT_LE (tp.maximum(), settled * 1.0001f) << "reset at frame " << resetAt;
        EXPECT_LE (tp.left(), settled * 1.0001f) << "reset at frame " << resetAt;
    }
}

TEST (TruePeak, FallsWithATwoTenthsSecondTimeConstant)
{
    const double rate = 48000.0;
    std::vector<float> x = sine (4800, 1000.0, rate, 0.5);
    const std::size_t onset = x.size();
    x.resize (onset + 9600, 0.0f); // then 0.2 s of silence
    quor::TruePeak tp;
    feed (tp, std::vector<float> (x.begin(), x.begin() + static_cast<long> (onset)),
          std::vector<float> (x.begin(), x.begin() + static_cast<long> (onset)));
    const float held = tp.left();
    feed (tp, std::vector<float> (x.begin() + static_cast<long> (onset), x.end()),
          std::vector<float> (x.begin() + static_cast<long> (onset), x.end()));
    EXPECT_NEAR (tp.left() / held, std::exp (-1.0), 0.002);
    EXPECT_GE (tp.maximum(), held);
}

TEST (TruePeak, CountsClippedFrames)
{
    struct Case
    {
        const char* name;
        std::vector<float> left, right;
        std::uint32_t clips;
    };
    const Case cases[] = {
        { "exactly full scale", { 0.0f, 1.0f, 0.0f }, { 0.0f, 0.0f, 0.0f }, 1 },
        { "just under full scale", { 0.0f, 0.9999f, 0.0f }, { 0.0f, -0.9999f, 0.0f }, 0 },
        { "negative full scale on the right", { 0.0f, 0.0f, 0.0f }, { -1.0f, 0.0f, 0.0f }, 1 },
        { "both channels in one frame count once", { 1.0f, 0.5f, 0.0f }, { -1.0f, 0.5f, 0.0f }, 1 },
        { "over full scale in successive frames", { 1.5f, 1.2f, -1.0f }, { 0.0f, 0.0f, 0.0f }, 3 },
    };
    for (const Case& c : cases)
    {
        quor::TruePeak tp;
        tp.process (c.left.data(), c.right.data(), static_cast<int> (c.left.size()));
        EXPECT_EQ (tp.clips(), c.clips) << c.name;
    }
}

TEST (TruePeak, StatisticsResetRestartsTheClipCount)
{
    quor::TruePeak tp;
    const float hot[4] = { 1.0f, -1.0f, 1.0f, 0.0f };
    tp.process (hot, hot, 4);
    EXPECT_EQ (tp.clips(), 3u);
    tp.resetStatistics();
    EXPECT_EQ (tp.clips(), 0u);
    tp.process (hot, hot, 4);
    EXPECT_EQ (tp.clips(), 3u);
}

TEST (TruePeak, ChunkAndBlockBoundariesDoNotMatter)
{
    // The work is done in chunks; runs of every length must give the same readings.
    const std::vector<float> l = sine (20000, 11025.0, 48000.0, 0.8, 0.3);
    const std::vector<float> r = sine (20000, 7000.0, 48000.0, 0.6, 1.1);
    quor::TruePeak reference;
    feed (reference, l, r, 20000);
    for (std::size_t block : { 1u, 11u, 255u, 256u, 257u, 1000u })
    {
        quor::TruePeak tp;
        feed (tp, l, r, block);
        EXPECT_EQ (tp.maximum(), reference.maximum()) << block;
        EXPECT_NEAR (tp.left(), reference.left(), 1e-6) << block;
        EXPECT_NEAR (tp.right(), reference.right(), 1e-6) << block;
    }
}

TEST (TruePeak, PrepareClearsTheDelayLines)
{
    quor::TruePeak tp;
    const std::vector<float> x = sine (4800, 1000.0, 48000.0, 0.9);
    feed (tp, x, x);
    tp.prepare (44100.0);
    const float silence[64] = {};
    tp.process (silence, silence, 64);
    EXPECT_EQ (tp.maximum(), 0.0f);
    EXPECT_EQ (tp.left(), 0.0f);
}

} // namespace
