// Loudness measurement: K-weighting, momentary, short-term, integrated, range and maxima,
// checked against the published filter, the EBU test sequences and libebur128.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "helpers/loudness_signals.h"
#include "loudness.h"
#include "quor_dsp.h"

namespace
{

using loudness_signals::Step;
using loudness_signals::Stereo;

// The meter keeps its state between calls, so a second feed continues the signal. Tests that feed
// without calling prepare first use 48 kHz signals and rely on that being the meter's starting
// rate.
void feed (quor::Loudness& meter, const Stereo& s, std::size_t block = 512)
{
    loudness_signals::inBlocks (s, block, [&] (const float* l, const float* r, int n)
                                { meter.process (l, r, n); });
}

// The silent right channel is filled to the same length, because both channels are read frame by
// frame.
Stereo leftOnlySine (double seconds, double hz, double rate)
{
    Stereo s;
    const auto n = static_cast<std::size_t> (seconds * rate);
    s.left = loudness_signals::sine (n, hz, rate, 1.0);
    s.right.assign (n, 0.0f);
    return s;
}

TEST (KWeighting, CoefficientsAt48kMatchThePublishedTable)
{
    const quor::KWeightingCoefficients k = quor::kWeightingFor (48000.0);
    EXPECT_NEAR (k.shelf.b0, 1.53512485958697, 1e-8);
    EXPECT_NEAR (k.shelf.b1, -2.69169618940638, 1e-8);
    EXPECT_NEAR (k.shelf.b2, 1.19839281085285, 1e-8);
    EXPECT_NEAR (k.shelf.a1, -1.69065929318241, 1e-8);
    EXPECT_NEAR (k.shelf.a2, 0.73248077421585, 1e-8);
    // The high-pass numerator is compared exactly: 1, -2, 1 sums to zero, so a constant offset is
    // removed completely.
    EXPECT_EQ (k.highPass.b0, 1.0);
    EXPECT_EQ (k.highPass.b1, -2.0);
    EXPECT_EQ (k.highPass.b2, 1.0);
    EXPECT_NEAR (k.highPass.a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR (k.highPass.a2, 0.99007225036621, 1e-8);
}

TEST (KWeighting, StaysStableAtTheLowestRates)
{
    // Below about 3.4 kHz the shelf's corner lies above Nyquist; the filter must not blow up.
    for (double rate : { 1001.0, 2000.0, 3000.0 })
    {
        quor::Loudness meter;
        meter.prepare (rate);
        // 200 Hz stays under Nyquist even at the lowest rate, 500.5 Hz; a 1 kHz tone would not.
        // The limits below are wide because this checks stability, not accuracy.
        Stereo s = loudness_signals::steppedSine ({ { -20.0, 5.0 } }, rate, 200.0);
        feed (meter, s);
        const quor::LoudnessReadings r = meter.readings();
        EXPECT_TRUE (std::isfinite (r.lufsM)) << rate;
        EXPECT_GT (r.lufsM, -40.0f) << rate;
        EXPECT_LT (r.lufsM, -10.0f) << rate;
    }
}

// The calibration point: at 48 kHz a 997 Hz sine of amplitude 1 on the left only reads
// -3.01 LUFS. (At other rates the bilinear design bends the response by a few hundredths
// of a dB; the comparison with libebur128 covers those rates.)
TEST (Loudness, LeftOnlyFullScaleSineReadsMinus3Point01)
{
    quor::Loudness meter;
    feed (meter, leftOnlySine (5.0, 997.0, 48000.0));
    const quor::LoudnessReadings r = meter.readings();
    // A full-scale sine has a mean square of 0.5, and 10 log10 (0.5) = -3.01. The filter's gain
    // near 1 kHz is cancelled by the constant in the loudness formula, and the silent right
    // channel adds nothing.
    EXPECT_NEAR (r.lufsM, -3.01, 0.01);
    EXPECT_NEAR (r.lufsS, -3.01, 0.01);
    EXPECT_NEAR (r.lufsI, -3.01, 0.01);
    EXPECT_NEAR (r.maxM, -3.01, 0.01);
    EXPECT_NEAR (r.lra, 0.0, 0.1);
}

TEST (Loudness, SubBlockIsATenthOfASecond)
{
    // Four of the rates divide evenly by ten. 11025 does not: 1102.5 is rounded up to 1103.
    const struct
    {
        double rate;
        std::int64_t frames;
    } cases[] = { { 48000.0, 4800 }, { 44100.0, 4410 }, { 22050.0, 2205 }, { 96000.0, 9600 }, { 11025.0, 1103 } };
    for (const auto& c : cases)
    {
        quor::Loudness meter;
        meter.prepare (c.rate);
        EXPECT_EQ (meter.subBlockFrames(), c.frames) << c.rate;
    }
}

TEST (Loudness, SilenceReadsNothing)
{
    quor::Loudness meter;
    Stereo s;
    // Five seconds fill both the 400 ms and the 3 s window, so the reset values below come from
    // measured silence and not from windows that are still filling.
    s.left.assign (48000 * 5, 0.0f);
    s.right = s.left;
    feed (meter, s);
    const quor::LoudnessReadings r = meter.readings();
    // Silence has no logarithm, so loudness fields read a fixed -100 instead of minus infinity.
    // The range, the linear peaks and the clip count read 0.
    EXPECT_EQ (r.lufsM, -100.0f);
    EXPECT_EQ (r.lufsS, -100.0f);
    EXPECT_EQ (r.lufsI, -100.0f);
    EXPECT_EQ (r.lra, 0.0f);
    EXPECT_EQ (r.maxM, -100.0f);
    EXPECT_EQ (r.maxS, -100.0f);
    EXPECT_EQ (r.maxTruePeak, 0.0f);
    EXPECT_EQ (r.clips, 0.0f);
}

TEST (Loudness, ReadingsAppearAsTheirWindowsFill)
{
    quor::Loudness meter;
    const Stereo s = loudness_signals::steppedSine ({ { -20.0, 1.0 } }, 48000.0);
    // One frame short of the 4800-frame sub-block. Loudness readings move only when a sub-block
    // completes, so nothing may show yet.
    meter.process (s.left.data(), s.right.data(), 4799);
    EXPECT_EQ (meter.readings().lufsM, -100.0f);
    EXPECT_EQ (meter.readings().lufsS, -100.0f);

    // The first sub-block gives momentary and short-term over what there is so far.
    meter.process (s.left.data() + 4799, s.right.data() + 4799, 1);
    // A peak of -20 dBFS gives each channel a mean square of 0.005, or -23.01 dB. The two channels
    // add up to 0.01, which is -20.
    EXPECT_NEAR (meter.readings().lufsM, -20.0, 0.1);
    EXPECT_NEAR (meter.readings().lufsS, -20.0, 0.1);
    EXPECT_EQ (meter.readings().lufsI, -100.0f);

    // Integrated waits for the first whole 400 ms block.
    meter.process (s.left.data() + 4800, s.right.data() + 4800, 2 * 4800);
    EXPECT_EQ (meter.readings().lufsI, -100.0f);
    // The fourth sub-block completes 19200 frames, the 400 ms that integrated loudness needs.
    meter.process (s.left.data() + 3 * 4800, s.right.data() + 3 * 4800, 4800);
    EXPECT_NEAR (meter.readings().lufsI, -20.0, 0.1);
}

// EBU Tech 3341 cases 1 to 5: stereo 1 kHz sines, levels as sine peaks in dBFS.
struct Tech3341Case
{
    const char* name;
    std::vector<Step> steps;
    bool momentaryAndShortTerm; // the case states M and S as well as I
};

void PrintTo (const Tech3341Case& c, std::ostream* os) { *os << c.name; }

class Tech3341 : public ::testing::TestWithParam<Tech3341Case>
{};

TEST_P (Tech3341, ReadsMinus23WithinATenth)
{
    const Tech3341Case& c = GetParam();
    // A case with a single step must read that step's own level, so case 2 expects -33. The cases
    // with several steps are built to come out at -23.
    const double expected = c.steps.size() == 1 ? c.steps[0].dbfs : -23.0;
    quor::Loudness meter;
    feed (meter, loudness_signals::steppedSine (c.steps, 48000.0));
    const quor::LoudnessReadings r = meter.readings();
    EXPECT_NEAR (r.lufsI, expected, 0.1);
    // Momentary and short-term describe the end of the signal. Case 3 ends on its -36 step, so
    // there they would say nothing about the -23 target.
    if (c.momentaryAndShortTerm)
    {
        EXPECT_NEAR (r.lufsM, expected, 0.1);
        EXPECT_NEAR (r.lufsS, expected, 0.1);
    }
}

// In case 3 all steps together average -24.18, which puts the relative gate at -34.18. The -36
// steps drop out and -23 remains. In case 4 the absolute gate removes the -72 steps first. In case
// 5 nothing is gated: 40 s at -26 and 20.1 s at -20 average -23.0.
INSTANTIATE_TEST_SUITE_P (
    Cases, Tech3341,
    ::testing::Values (Tech3341Case { "case1", { { -23.0, 20.0 } }, true },
                       Tech3341Case { "case2", { { -33.0, 20.0 } }, true },
                       Tech3341Case { "case3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, false },
                       Tech3341Case { "case4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, false },
                       Tech3341Case { "case5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, false }),
    [] (const ::testing::TestParamInfo<Tech3341Case>& param)
    { return std::string (param.param.name); });

// EBU Tech 3342 cases 1 to 4. Case 4 only passes with the relative gate on the power mean.
struct Tech3342Case
{
    const char* name;
    std::vector<Step> steps;
    double range;
};

void PrintTo (const Tech3342Case& c, std::ostream* os) { *os << c.name; }

class Tech3342 : public ::testing::TestWithParam<Tech3342Case>
{};

TEST_P (Tech3342, LoudnessRangeWithinOneLu)
{
    const Tech3342Case& c = GetParam();
    quor::Loudness meter;
    feed (meter, loudness_signals::steppedSine (c.steps, 48000.0));
    EXPECT_NEAR (meter.readings().lra, c.range, 1.0);
}

// In case 4 the power mean is about -26.7, so the gate at -46.7 drops the -50 steps and leaves -35
// to -20, a range of 15. Averaging the decibel values would give -38 and a gate at -58; the -50
// steps would stay and the range would be 30.
INSTANTIATE_TEST_SUITE_P (
    Cases, Tech3342,
    ::testing::Values (Tech3342Case { "case1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
                       Tech3342Case { "case2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
                       Tech3342Case { "case3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
                       Tech3342Case { "case4", { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 15.0 }),
    [] (const ::testing::TestParamInfo<Tech3342Case>& param)
    { return std::string (param.param.name); });

TEST (Loudness, ConstantLevelHasNoRange)
{
    quor::Loudness meter;
    feed (meter, loudness_signals::steppedSine ({ { -18.0, 20.0 } }, 48000.0));
    // The allowance is one 0.1 LU histogram bin.
    EXPECT_LE (meter.readings().lra, 0.1f);
}

TEST (Loudness, StatisticsResetRestartsTheStatisticsButNotTheWindows)
{
    const Stereo s = loudness_signals::programme (48000.0);
    // Both meters get identical blocks throughout, so any difference between them comes from the
    // reset alone.
    quor::Loudness steady, restarted;
    const std::size_t resetAt = 20 * 48000 + 1000; // mid-sub-block, well after the ring filled
    std::size_t at = 0;
    // Stops at frame 960512, the last whole block before resetAt. That is 512 frames into the
    // sub-block that began at 960000.
    for (; at + 512 <= resetAt; at += 512)
    {
        steady.process (s.left.data() + at, s.right.data() + at, 512);
        restarted.process (s.left.data() + at, s.right.data() + at, 512);
    }
    // There must be something to clear, or the checks after the reset would pass without proving
    // anything.
    ASSERT_GT (restarted.readings().lufsI, -70.0f);
    ASSERT_GT (restarted.readings().maxTruePeak, 0.0f);

    restarted.resetStatistics();
    const quor::LoudnessReadings cleared = restarted.readings();
    EXPECT_EQ (cleared.lufsI, -100.0f);
    EXPECT_EQ (cleared.lra, 0.0f);
    EXPECT_EQ (cleared.maxM, -100.0f);
    EXPECT_EQ (cleared.maxS, -100.0f);
    EXPECT_EQ (cleared.maxTruePeak, 0.0f);
    EXPECT_EQ (cleared.clips, 0.0f);
    // Exact equality: the reset may not touch the momentary and short-term windows.
    EXPECT_EQ (cleared.lufsM, steady.readings().lufsM);
    EXPECT_EQ (cleared.lufsS, steady.readings().lufsS);

    // Up to the next sub-block boundary nothing new is measured; with it, the integrated
    // reading is that one block's loudness and the maxima are its readings.
    const std::size_t boundary = (resetAt / 4800 + 1) * 4800;
    // at is captured by reference, so each call carries on where the last one stopped, and the
    // final piece is cut to land exactly on until. The step in the loop header is worked out
    // before at changes, so it equals n. A failed ASSERT leaves only this lambda, not the test.
    auto run = [&] (std::size_t until)
    {
        for (; at < until; at += std::min<std::size_t> (512, until - at))
        {
            const int n = static_cast<int> (std::min<std::size_t> (512, until - at));
            steady.process (s.left.data() + at, s.right.data() + at, n);
            restarted.process (s.left.data() + at, s.right.data() + at, n);
            ASSERT_EQ (restarted.readings().lufsM, steady.readings().lufsM);
            ASSERT_EQ (restarted.readings().lufsS, steady.readings().lufsS);
        }
    };
    // One frame before the boundary the sub-block is still open, so integrated loudness has no
    // block to count yet.
    run (boundary - 1);
    EXPECT_EQ (restarted.readings().lufsI, -100.0f);
    run (boundary);
    const quor::LoudnessReadings first = restarted.readings();
    // This first block is the same 400 ms that momentary covers, and it reaches back to before the
    // reset because the windows were kept.
    EXPECT_NEAR (first.lufsI, first.lufsM, 1e-4);
    EXPECT_EQ (first.maxM, first.lufsM);
    EXPECT_EQ (first.maxS, first.lufsS);
    run (boundary + 10 * 48000);
    EXPECT_GT (restarted.readings().lra, 0.0f);
    // The steady meter still counts the first twenty seconds, so the two integrated values must
    // differ.
    EXPECT_NE (restarted.readings().lufsI, steady.readings().lufsI);
}

TEST (Loudness, ReadingsDoNotDependOnTheBlockSize)
{
    Stereo s = loudness_signals::programme (48000.0);
    s.left.resize (48000 * 40);
    s.right.resize (48000 * 40);
    quor::Loudness reference;
    feed (reference, s, 512);
    const quor::LoudnessReadings want = reference.readings();
    // Single frames, a size that does not divide the sub-block, exactly one sub-block, and a size
    // that crosses at least two sub-block boundaries in one call.
    for (std::size_t block : { 1u, 37u, 4800u, 10007u })
    {
        quor::Loudness meter;
        feed (meter, s, block);
        const quor::LoudnessReadings got = meter.readings();
        EXPECT_NEAR (got.lufsM, want.lufsM, 1e-4) << block;
        EXPECT_NEAR (got.lufsS, want.lufsS, 1e-4) << block;
        EXPECT_NEAR (got.lufsI, want.lufsI, 1e-4) << block;
        EXPECT_NEAR (got.lra, want.lra, 1e-4) << block;
        EXPECT_NEAR (got.maxM, want.maxM, 1e-4) << block;
        EXPECT_NEAR (got.truePeakL, want.truePeakL, 1e-5) << block;
        EXPECT_NEAR (got.truePeakR, want.truePeakR, 1e-5) << block;
        // The falling peaks above are allowed a little rounding, but the maximum and the clip
        // count must be identical however the signal is cut.
        EXPECT_EQ (got.maxTruePeak, want.maxTruePeak) << block;
        EXPECT_EQ (got.clips, want.clips) << block;
    }
}

TEST (Loudness, PrepareStartsAfresh)
{
    quor::Loudness meter;
    // A loud signal first, so that anything left over after prepare would show. The new rate must
    // also change the sub-block length, checked at the end.
    feed (meter, loudness_signals::steppedSine ({ { -10.0, 5.0 } }, 48000.0));
    meter.prepare (44100.0);
    const quor::LoudnessReadings r = meter.readings();
    EXPECT_EQ (r.lufsM, -100.0f);
    EXPECT_EQ (r.lufsS, -100.0f);
    EXPECT_EQ (r.lufsI, -100.0f);
    EXPECT_EQ (r.maxM, -100.0f);
    EXPECT_EQ (r.truePeakL, 0.0f);
    EXPECT_EQ (r.maxTruePeak, 0.0f);
    EXPECT_EQ (meter.subBlockFrames(), 4410);
}

// Side by side with libebur128 on programme-like material.
struct Ebur128Deleter
{
    // ebur128_destroy takes the address of a pointer and sets that pointer to null. Here it is the
    // local copy, so the unique_ptr's own pointer is not changed.
    void operator() (ebur128_state* st) const { ebur128_destroy (&st); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

// The momentary, short-term, global and range functions share this signature, so one helper serves
// all four. A failed read is recorded by EXPECT and yields 0; ASSERT cannot be used in a function
// that returns a value.
double referenceLoudness (int (*read) (ebur128_state*, double*), ebur128_state* st)
{
    double v = 0.0;
    EXPECT_EQ (read (st, &v), EBUR128_SUCCESS);
    return v;
}

// EBU Tech 3342 done directly on a list of short-term loudness values: absolute gate,
// relative gate 20 LU under their power mean, then 95th minus 10th percentile (nearest rank).
double tech3342Range (const std::vector<double>& shortTerm)
{
    std::vector<double> kept;
    double power = 0.0;
    for (double v : shortTerm)
        if (v > -70.0)
        {
            kept.push_back (v);
            // Summed as power, because the relative gate hangs on the power mean and not on the
            // mean of the decibel values.
            power += std::pow (10.0, v / 10.0);
        }
    // One value has no spread, and none at all would make the mean below divide by zero.
    if (kept.size() < 2) return 0.0;
    const double gate = 10.0 * std::log10 (power / static_cast<double> (kept.size())) - 20.0;
    // A mean cannot exceed its largest value, so the loudest entry lies above the gate and kept
    // cannot become empty. The percentile lookups depend on that.
    kept.erase (std::remove_if (kept.begin(), kept.end(), [&] (double v)
                                { return v < gate; }),
                kept.end());
    std::sort (kept.begin(), kept.end());
    // The position is rounded to the nearest entry of the sorted list: with 101 values, 0.95 picks
    // index 95 and 0.10 picks index 10.
    auto percentile = [&] (double p)
    { return kept[static_cast<std::size_t> (std::lround (static_cast<double> (kept.size() - 1) * p))]; };
    return percentile (0.95) - percentile (0.10);
}

class AgainstLibebur128 : public ::testing::TestWithParam<double>
{};

TEST_P (AgainstLibebur128, AgreesOnProgrammeMaterial)
{
    const double rate = GetParam();
    const Stereo s = loudness_signals::programme (rate);
    // Sixty seconds are 600 sub-blocks. Comparing from the 4th and from the 30th leaves up to 597
    // momentary and 571 short-term values, enough for the counts demanded below.
    ASSERT_GE (s.frames(), static_cast<std::size_t> (60 * rate));

    // libebur128 answers only for the modes requested here; a query for another mode returns an
    // error.
    Ebur128 ref (ebur128_init (2, static_cast<unsigned long> (rate),
                               EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    ASSERT_TRUE (ref);
    quor::Loudness meter;
    meter.prepare (rate);
    const auto subBlock = static_cast<std::size_t> (meter.subBlockFrames());

    std::vector<float> interleaved;
    int momentaryCompared = 0, shortTermCompared = 0;
    std::vector<double> shortTermReadings;
    // Works through whole sub-blocks, so after round k both meters have seen exactly k * 100 ms
    // and can be compared.
    for (std::size_t k = 1; k * subBlock <= s.frames(); ++k)
    {
        const std::size_t from = (k - 1) * subBlock;
        // Our meter gets the sub-block in engine-sized pieces, the reference in one go.
        for (std::size_t at = from; at < from + subBlock; at += 512)
        {
            // Cut at the sub-block's end: 4800 frames are nine pieces of 512 and one of 192.
            const int n = static_cast<int> (std::min<std::size_t> (512, from + subBlock - at));
            meter.process (s.left.data() + at, s.right.data() + at, n);
        }
        interleaved.resize (2 * subBlock);
        for (std::size_t i = 0; i < subBlock; ++i)
        {
            interleaved[2 * i] = s.left[from + i];
            interleaved[2 * i + 1] = s.right[from + i];
        }
        ASSERT_EQ (ebur128_add_frames_float (ref.get(), interleaved.data(), subBlock), EBUR128_SUCCESS);

        const quor::LoudnessReadings r = meter.readings();
        // Values above -70 must agree closely and are counted. Where the reference is below -121
        // or minus infinity, our meter must show its fixed -100. Readings between the two limits
        // are not compared.
        auto compare = [&] (double want, float got, const char* what, int& compared)
        {
            if (want > -70.0)
            {
                EXPECT_NEAR (got, want, 0.01) << what << " at " << k * 100 << " ms";
                ++compared;
            }
            else if (want < -121.0)
            {
                EXPECT_EQ (got, -100.0f) << what << " at " << k * 100 << " ms";
            }
        };
        // Comparison starts once a window is full: four sub-blocks for momentary, thirty for
        // short-term. Before that our meter averages over what has arrived so far, which is a
        // different measurement.
        if (k >= 4) compare (referenceLoudness (ebur128_loudness_momentary, ref.get()), r.lufsM, "momentary", momentaryCompared);
        if (k >= 30)
        {
            compare (referenceLoudness (ebur128_loudness_shortterm, ref.get()), r.lufsS, "short-term", shortTermCompared);
            shortTermReadings.push_back (r.lufsS);
        }
    }
    // Guards against a signal so quiet that compare skipped nearly everything and the test passed
    // empty.
    EXPECT_GT (momentaryCompared, 500);
    EXPECT_GT (shortTermCompared, 500);

    const quor::LoudnessReadings r = meter.readings();
    EXPECT_NEAR (r.lufsI, referenceLoudness (ebur128_loudness_global, ref.get()), 0.05);
    // libebur128 takes a short-term value every second, we take one every 100 ms: on top of
    // the comparison, the range must follow Tech 3342 over all of our short-term readings
    // (0.1 LU histogram bins allow a little).
    EXPECT_NEAR (r.lra, referenceLoudness (ebur128_loudness_range, ref.get()), 0.5);
    EXPECT_NEAR (r.lra, tech3342Range (shortTermReadings), 0.15);
    double peakL = 0.0, peakR = 0.0;
    ASSERT_EQ (ebur128_true_peak (ref.get(), 0, &peakL), EBUR128_SUCCESS);
    ASSERT_EQ (ebur128_true_peak (ref.get(), 1, &peakR), EBUR128_SUCCESS);
    // The reference keeps one peak per channel and our maximum covers both, so the larger of the
    // two is compared, in decibels.
    EXPECT_NEAR (loudness_signals::gainToDb (r.maxTruePeak), loudness_signals::gainToDb (std::max (peakL, peakR)), 0.2);
}

INSTANTIATE_TEST_SUITE_P (Rates, AgainstLibebur128, ::testing::Values (48000.0, 44100.0, 96000.0, 32000.0));

// Extreme finite input: a burst of samples far past full scale, then ordinary programme. The
// integrated loudness follows libebur128 (which keeps every block) all the way, rather than
// reading nothing while the relative gate sits above the loud blocks' histogram bins.
TEST (Loudness, IntegratedAgreesWithLibebur128AfterExtremeFiniteBursts)
{
    const double rate = 48000.0;
    const struct
    {
        const char* what;
        float burst;         // the burst's sample value, alternating in sign
        std::size_t frames;  // of the burst
        double afterSeconds; // of a 1 kHz sine at -20 dBFS after it
    } cases[] = {
        { "one block of +-100", 100.0f, 512, 12.0 },
        { "one block of +-1e10", 1e10f, 512, 12.0 },
        { "a second of +-1e10", 1e10f, 48000, 6.0 },
        { "one block near the largest float", 3e38f, 512, 6.0 },
        { "one block of +-10, just past the fine bins", 10.0f, 512, 6.0 },
        { "a burst too quiet for the absolute gate", 1e-30f, 48000, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Stereo s;
        for (std::size_t i = 0; i < c.frames; ++i)
        {
            // Flipping the sign at every sample puts the burst at Nyquist. A constant value would
            // be largely removed by the high-pass filter and would not test extreme loudness.
            const float v = (i % 2 == 0) ? c.burst : -c.burst;
            s.left.push_back (v);
            s.right.push_back (v);
        }
        const auto tone = loudness_signals::sine (static_cast<std::size_t> (c.afterSeconds * rate), 1000.0, rate, 0.1);
        s.left.insert (s.left.end(), tone.begin(), tone.end());
        s.right.insert (s.right.end(), tone.begin(), tone.end());

        Ebur128 ref (ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_I));
        ASSERT_TRUE (ref);
        quor::Loudness meter;
        meter.prepare (rate);
        const auto second = static_cast<std::size_t> (rate);
        int compared = 0;
        for (std::size_t from = 0; from < s.frames(); from += second)
        {
            // A burst of 512 frames makes the signal 512 frames longer than a whole number of
            // seconds, so the last round is that short. The integer division in the messages then
            // repeats the previous second.
            const std::size_t n = std::min (second, s.frames() - from);
            for (std::size_t at = from; at < from + n; at += 512)
            {
                const int m = static_cast<int> (std::min<std::size_t> (512, from + n - at));
                meter.process (s.left.data() + at, s.right.data() + at, m);
            }
            std::vector<float> interleaved (2 * n);
            for (std::size_t i = 0; i < n; ++i)
            {
                interleaved[2 * i] = s.left[from + i];
                interleaved[2 * i + 1] = s.right[from + i];
            }
            ASSERT_EQ (ebur128_add_frames_float (ref.get(), interleaved.data(), n), EBUR128_SUCCESS);

            const double want = referenceLoudness (ebur128_loudness_global, ref.get());
            const float got = meter.readings().lufsI;
            // The square of 3e38 is about 9e76, far outside the range of a float, so an overflow
            // on the way to the reading would show here.
            ASSERT_TRUE (std::isfinite (got)) << "after " << (from + n) / second << " s";
            // The reference has no block above the absolute gate during the quiet burst's first
            // second, and our meter must then read kNoLoudness exactly.
            if (want > -70.0)
            {
                // 0.1 LU bins above +5 LUFS: a block beside the gate may fall either side.
                EXPECT_NEAR (got, want, 0.1) << "after " << (from + n) / second << " s";
                ++compared;
            }
            else
            {
                EXPECT_EQ (got, quor::Loudness::kNoLoudness) << "after " << (from + n) / second << " s";
            }
        }
        // For the loud bursts at least one real comparison must have taken place; otherwise the
        // loop could pass on empty readings alone.
        if (c.burst > 1.0f)
        {
            EXPECT_GT (compared, 0);
        }
    }
}

// The same measurement through the engine's C interface, fields 22 to 31 of QuorMeters.
struct EngineDeleter
{
    void operator() (QuorEngine* e) const { quor_engine_destroy (e); }
};
using Engine = std::unique_ptr<QuorEngine, EngineDeleter>;

// The 512 matches the default block length of runEngine below.
Engine makeEngine (float rate = 48000.0f) { return Engine (quor_engine_create (512, rate)); }

QuorMeters metersOf (const QuorEngine* engine)
{
    // Zeroed first, so every field has a defined value whatever the call writes.
    QuorMeters m {};
    quor_engine_get_meters (engine, &m);
    return m;
}

// Runs a copy of the signal through the engine (it processes in place) and returns the output.
Stereo runEngine (QuorEngine* engine, Stereo s, std::size_t block = 512)
{
    // The engine keeps its state, so consecutive calls continue one signal; the block-by-block
    // tests below depend on this. The last block may be shorter, and an empty signal makes no call
    // at all.
    for (std::size_t at = 0; at < s.frames(); at += block)
    {
        const std::size_t n = std::min (block, s.frames() - at);
        quor_engine_process_with_reference (engine, s.left.data() + at, s.right.data() + at, nullptr, nullptr, n);
    }
    return s;
}

// Shared by the fresh, reset and newly prepared engine, which must all look the same. The
// comparisons are exact because these are fixed values, not measurements.
void expectLoudnessAtResetValues (const QuorMeters& m)
{
    EXPECT_EQ (m.truePeakL, 0.0f);
    EXPECT_EQ (m.truePeakR, 0.0f);
    EXPECT_EQ (m.maxTruePeak, 0.0f);
    EXPECT_EQ (m.clips, 0.0f);
    EXPECT_EQ (m.lufsM, -100.0f);
    EXPECT_EQ (m.lufsS, -100.0f);
    EXPECT_EQ (m.lufsI, -100.0f);
    EXPECT_EQ (m.lra, 0.0f);
    EXPECT_EQ (m.maxM, -100.0f);
    EXPECT_EQ (m.maxS, -100.0f);
}

TEST (EngineLoudness, StartsAndResetsAtTheResetValues)
{
    Engine engine = makeEngine();
    expectLoudnessAtResetValues (metersOf (engine.get()));
    // A full-scale sine at a quarter of the sample rate, meant to raise the clip count. The ASSERT
    // confirms that there is something for the reset to clear.
    runEngine (engine.get(), loudness_signals::steppedSine ({ { 0.0, 4.0 } }, 48000.0, 12000.0));
    ASSERT_GT (metersOf (engine.get()).clips, 0.0f);
    quor_engine_reset (engine.get());
    expectLoudnessAtResetValues (metersOf (engine.get()));
    // Fills the meters once more, so that prepare is tested on used state as well.
    runEngine (engine.get(), loudness_signals::steppedSine ({ { -6.0, 1.0 } }, 48000.0));
    quor_engine_prepare (engine.get(), 512, 44100.0f);
    expectLoudnessAtResetValues (metersOf (engine.get()));
}

TEST (EngineLoudness, LeftOnlyFullScaleSineReadsMinus3Point01)
{
    Engine engine = makeEngine();
    runEngine (engine.get(), leftOnlySine (5.0, 997.0, 48000.0));
    const QuorMeters m = metersOf (engine.get());
    EXPECT_NEAR (m.lufsM, -3.01, 0.01);
    EXPECT_NEAR (m.lufsS, -3.01, 0.01);
    EXPECT_NEAR (m.lufsI, -3.01, 0.01);
    EXPECT_NEAR (m.maxM, -3.01, 0.01);
    EXPECT_NEAR (m.maxS, -3.01, 0.01);
    EXPECT_GT (m.truePeakL, 0.99f);
    // Exactly 0, so the left channel's peak must not leak into the right one's reading.
    EXPECT_EQ (m.truePeakR, 0.0f);
}

TEST (EngineLoudness, FollowsThePreparedRate)
{
    // At 44100 Hz the first reading comes with frame 4410, not before.
    Engine engine = makeEngine();
    // The engine was created at 48 kHz. If its meter kept the 4800-frame sub-block, frame 4410
    // would still read -100.
    quor_engine_prepare (engine.get(), 512, 44100.0f);
    const Stereo s = loudness_signals::steppedSine ({ { -20.0, 0.2 } }, 44100.0);
    Stereo head, last;
    head.left.assign (s.left.begin(), s.left.begin() + 4409);
    head.right.assign (s.right.begin(), s.right.begin() + 4409);
    // Index 4409 is the 4410th frame, the one that completes the first sub-block. It goes in as a
    // block of its own.
    last.left = { s.left[4409] };
    last.right = { s.right[4409] };
    runEngine (engine.get(), head);
    EXPECT_EQ (metersOf (engine.get()).lufsM, -100.0f);
    runEngine (engine.get(), last);
    EXPECT_NEAR (metersOf (engine.get()).lufsM, -20.0, 0.1);
}

TEST (EngineLoudness, CountsClipsOfTheOutput)
{
    struct Case
    {
        const char* name;
        float sample;
        float clips;
    };
    // The threshold is inclusive and goes by magnitude: 1.0 and -1.0 count, 0.9999 does not.
    for (const Case& c : { Case { "exactly full scale", 1.0f, 1.0f }, Case { "just under", 0.9999f, 0.0f },
                           Case { "negative full scale", -1.0f, 1.0f } })
    {
        Engine engine = makeEngine();
        Stereo s;
        s.left.assign (512, 0.0f);
        s.right.assign (512, 0.0f);
        s.left[100] = c.sample;
        s.right[100] = c.sample; // both channels in one frame: one clip
        const Stereo out = runEngine (engine.get(), s);
        // Clips are counted on the output, so the expected counts hold only if the sample arrives
        // there unaltered.
        ASSERT_EQ (out.left[100], c.sample) << "the default chain must pass the sample unchanged";
        EXPECT_EQ (metersOf (engine.get()).clips, c.clips) << c.name;
    }
}

TEST (EngineLoudness, StatisticsResetIsTakenOnceAtTheNextBlock)
{
    const Stereo s = loudness_signals::programme (48000.0);
    Engine steady = makeEngine(), restarted = makeEngine();
    // Copies 512 frames starting at the given position, which must leave that many before the end
    // of the programme.
    auto block = [&] (std::size_t at)
    {
        Stereo b;
        b.left.assign (s.left.begin() + static_cast<long> (at), s.left.begin() + static_cast<long> (at + 512));
        b.right.assign (s.right.begin() + static_cast<long> (at), s.right.begin() + static_cast<long> (at + 512));
        return b;
    };
    std::size_t at = 0;
    // Stops at frame 960000, which is both 1875 blocks and 200 sub-blocks, so the next block opens
    // a new sub-block.
    for (; at < 48000 * 20; at += 512)
    {
        runEngine (steady.get(), block (at));
        runEngine (restarted.get(), block (at));
    }
    const QuorMeters before = metersOf (restarted.get());
    ASSERT_GT (before.lufsI, -70.0f);
    ASSERT_GT (before.lra, 0.0f);

    // Asked for on another thread, the reset is taken by the audio thread with its next block.
    quor_engine_reset_stats (restarted.get());
    // Two requests before the same block must act as one reset, and until that block runs the old
    // reading stands.
    quor_engine_reset_stats (restarted.get());
    EXPECT_EQ (metersOf (restarted.get()).lufsI, before.lufsI);
    runEngine (steady.get(), block (at));
    runEngine (restarted.get(), block (at));
    at += 512;
    QuorMeters m = metersOf (restarted.get());
    // The maximum holds only this block's peaks: no more than the falling readings have lost
    // over one block of 512 frames.
    const float reading = std::max (m.truePeakL, m.truePeakR);
    EXPECT_GE (m.maxTruePeak, reading);
    // Over one block a reading falls by a factor of exp (-512 / 9600), about 0.948. If the maximum
    // stems from this block alone, that much decay brings it down to the current reading or lower;
    // the 1.0001 allows for rounding. An older, higher peak would break the limit.
    EXPECT_LE (m.maxTruePeak * std::exp (-512.0f / 9600.0f), reading * 1.0001f);
    EXPECT_LT (m.maxTruePeak, metersOf (steady.get()).maxTruePeak);
    EXPECT_EQ (m.lufsM, metersOf (steady.get()).lufsM);
    EXPECT_EQ (m.lufsS, metersOf (steady.get()).lufsS);
    // The block ended 512 frames into its sub-block, so no new 400 ms block has been counted since
    // the reset.
    EXPECT_LT (m.lufsI, -70.0f);

    // Taken once: the statistics build up again over the following blocks.
    for (; at < 48000 * 30; at += 512)
    {
        runEngine (steady.get(), block (at));
        runEngine (restarted.get(), block (at));
    }
    m = metersOf (restarted.get());
    // Had the request stayed pending, every block would clear the statistics again and integrated
    // loudness could not build up.
    EXPECT_GT (m.lufsI, -70.0f);
    EXPECT_GT (m.lra, 0.0f);
    // The steady engine's value includes the first twenty seconds, while momentary and short-term
    // must still be identical in both.
    EXPECT_NE (m.lufsI, metersOf (steady.get()).lufsI);
    EXPECT_EQ (m.lufsM, metersOf (steady.get()).lufsM);
    EXPECT_EQ (m.lufsS, metersOf (steady.get()).lufsS);
}

TEST (EngineLoudness, AgreesWithLibebur128OnTheEngineOutput)
{
    const double rate = 48000.0;
    Engine engine = makeEngine (static_cast<float> (rate));
    // The reference is fed the returned output and not the input, since the engine's meters
    // measure what leaves the chain.
    const Stereo out = runEngine (engine.get(), loudness_signals::programme (rate));

    Ebur128 ref (ebur128_init (2, static_cast<unsigned long> (rate),
                               EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    ASSERT_TRUE (ref);
    std::vector<float> interleaved (2 * out.frames());
    for (std::size_t i = 0; i < out.frames(); ++i)
    {
        interleaved[2 * i] = out.left[i];
        interleaved[2 * i + 1] = out.right[i];
    }
    // The programme ends on a whole 100 ms boundary, so the windows end together.
    ASSERT_EQ (out.frames() % 4800, 0u);
    // The whole signal goes in at once, so only the final readings are compared, with the same
    // tolerances as in the test of the meter alone.
    ASSERT_EQ (ebur128_add_frames_float (ref.get(), interleaved.data(), out.frames()), EBUR128_SUCCESS);

    const QuorMeters m = metersOf (engine.get());
    EXPECT_NEAR (m.lufsM, referenceLoudness (ebur128_loudness_momentary, ref.get()), 0.01);
    EXPECT_NEAR (m.lufsS, referenceLoudness (ebur128_loudness_shortterm, ref.get()), 0.01);
    EXPECT_NEAR (m.lufsI, referenceLoudness (ebur128_loudness_global, ref.get()), 0.05);
    EXPECT_NEAR (m.lra, referenceLoudness (ebur128_loudness_range, ref.get()), 0.5);
    double peakL = 0.0, peakR = 0.0;
    ASSERT_EQ (ebur128_true_peak (ref.get(), 0, &peakL), EBUR128_SUCCESS);
    ASSERT_EQ (ebur128_true_peak (ref.get(), 1, &peakR), EBUR128_SUCCESS);
    EXPECT_NEAR (loudness_signals::gainToDb (m.maxTruePeak), loudness_signals::gainToDb (std::max (peakL, peakR)), 0.2);
}

} // namespace
