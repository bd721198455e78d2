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

namespace {

using loudness_signals::Step;
using loudness_signals::Stereo;

void feed(quor::Loudness& meter, const Stereo& s, std::size_t block = 512) {
    loudness_signals::inBlocks(s, block, [&](const float* l, const float* r, int n) { meter.process(l, r, n); });
}

Stereo leftOnlySine(double seconds, double hz, double rate) {
    Stereo s;
    const auto n = static_cast<std::size_t>(seconds * rate);
    s.left = loudness_signals::sine(n, hz, rate, 1.0);
    s.right.assign(n, 0.0f);
    return s;
}

TEST(KWeighting, CoefficientsAt48kMatchThePublishedTable) {
    const quor::KWeightingCoefficients k = quor::kWeightingFor(48000.0);
    EXPECT_NEAR(k.shelf.b0, 1.53512485958697, 1e-8);
    EXPECT_NEAR(k.shelf.b1, -2.69169618940638, 1e-8);
    EXPECT_NEAR(k.shelf.b2, 1.19839281085285, 1e-8);
    EXPECT_NEAR(k.shelf.a1, -1.69065929318241, 1e-8);
    EXPECT_NEAR(k.shelf.a2, 0.73248077421585, 1e-8);
    EXPECT_EQ(k.highPass.b0, 1.0);
    EXPECT_EQ(k.highPass.b1, -2.0);
    EXPECT_EQ(k.highPass.b2, 1.0);
    EXPECT_NEAR(k.highPass.a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR(k.highPass.a2, 0.99007225036621, 1e-8);
}

TEST(KWeighting, StaysStableAtTheLowestRates) {
    // Below about 3.4 kHz the shelf's corner lies above Nyquist; the filter must not blow up.
    for (double rate : {1001.0, 2000.0, 3000.0}) {
        quor::Loudness meter;
        meter.prepare(rate);
        Stereo s = loudness_signals::steppedSine({{-20.0, 5.0}}, rate, 200.0);
        feed(meter, s);
        const quor::LoudnessReadings r = meter.readings();
        EXPECT_TRUE(std::isfinite(r.lufsM)) << rate;
        EXPECT_GT(r.lufsM, -40.0f) << rate;
        EXPECT_LT(r.lufsM, -10.0f) << rate;
    }
}

// The calibration point: at 48 kHz a 997 Hz sine of amplitude 1 on the left only reads
// -3.01 LUFS. (At other rates the bilinear design bends the response by a few hundredths
// of a dB; the comparison with libebur128 covers those rates.)
TEST(Loudness, LeftOnlyFullScaleSineReadsMinus3Point01) {
    quor::Loudness meter;
    feed(meter, leftOnlySine(5.0, 997.0, 48000.0));
    const quor::LoudnessReadings r = meter.readings();
    EXPECT_NEAR(r.lufsM, -3.01, 0.01);
    EXPECT_NEAR(r.lufsS, -3.01, 0.01);
    EXPECT_NEAR(r.lufsI, -3.01, 0.01);
    EXPECT_NEAR(r.maxM, -3.01, 0.01);
    EXPECT_NEAR(r.lra, 0.0, 0.1);
}

TEST(Loudness, SubBlockIsATenthOfASecond) {
    const struct {
        double rate;
        std::int64_t frames;
    } cases[] = {{48000.0, 4800}, {44100.0, 4410}, {22050.0, 2205}, {96000.0, 9600}, {11025.0, 1103}};
    for (const auto& c : cases) {
        quor::Loudness meter;
        meter.prepare(c.rate);
        EXPECT_EQ(meter.subBlockFrames(), c.frames) << c.rate;
    }
}

TEST(Loudness, SilenceReadsNothing) {
    quor::Loudness meter;
    Stereo s;
    s.left.assign(48000 * 5, 0.0f);
    s.right = s.left;
    feed(meter, s);
    const quor::LoudnessReadings r = meter.readings();
    EXPECT_EQ(r.lufsM, -100.0f);
    EXPECT_EQ(r.lufsS, -100.0f);
    EXPECT_EQ(r.lufsI, -100.0f);
    EXPECT_EQ(r.lra, 0.0f);
    EXPECT_EQ(r.maxM, -100.0f);
    EXPECT_EQ(r.maxS, -100.0f);
    EXPECT_EQ(r.maxTruePeak, 0.0f);
    EXPECT_EQ(r.clips, 0.0f);
}

TEST(Loudness, ReadingsAppearAsTheirWindowsFill) {
    quor::Loudness meter;
    const Stereo s = loudness_signals::steppedSine({{-20.0, 1.0}}, 48000.0);
    meter.process(s.left.data(), s.right.data(), 4799);
    EXPECT_EQ(meter.readings().lufsM, -100.0f);
    EXPECT_EQ(meter.readings().lufsS, -100.0f);

    // The first sub-block gives momentary and short-term over what there is so far.
    meter.process(s.left.data() + 4799, s.right.data() + 4799, 1);
    EXPECT_NEAR(meter.readings().lufsM, -20.0, 0.1);
    EXPECT_NEAR(meter.readings().lufsS, -20.0, 0.1);
    EXPECT_EQ(meter.readings().lufsI, -100.0f);

    // Integrated waits for the first whole 400 ms block.
    meter.process(s.left.data() + 4800, s.right.data() + 4800, 2 * 4800);
    EXPECT_EQ(meter.readings().lufsI, -100.0f);
    meter.process(s.left.data() + 3 * 4800, s.right.data() + 3 * 4800, 4800);
    EXPECT_NEAR(meter.readings().lufsI, -20.0, 0.1);
}

// EBU Tech 3341 cases 1 to 5: stereo 1 kHz sines, levels as sine peaks in dBFS.
struct Tech3341Case {
    const char* name;
    std::vector<Step> steps;
    bool momentaryAndShortTerm;  // the case states M and S as well as I
};

void PrintTo(const Tech3341Case& c, std::ostream* os) { *os << c.name; }

class Tech3341 : public ::testing::TestWithParam<Tech3341Case> {};

TEST_P(Tech3341, ReadsMinus23WithinATenth) {
    const Tech3341Case& c = GetParam();
    const double expected = c.steps.size() == 1 ? c.steps[0].dbfs : -23.0;
    quor::Loudness meter;
    feed(meter, loudness_signals::steppedSine(c.steps, 48000.0));
    const quor::LoudnessReadings r = meter.readings();
    EXPECT_NEAR(r.lufsI, expected, 0.1);
    if (c.momentaryAndShortTerm) {
        EXPECT_NEAR(r.lufsM, expected, 0.1);
        EXPECT_NEAR(r.lufsS, expected, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tech3341,
    ::testing::Values(Tech3341Case{"case1", {{-23.0, 20.0}}, true},
                      Tech3341Case{"case2", {{-33.0, 20.0}}, true},
                      Tech3341Case{"case3", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, false},
                      Tech3341Case{"case4", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, false},
                      Tech3341Case{"case5", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, false}),
    [](const ::testing::TestParamInfo<Tech3341Case>& param) { return std::string(param.param.name); });

// EBU Tech 3342 cases 1 to 4. Case 4 only passes with the relative gate on the power mean.
struct Tech3342Case {
    const char* name;
    std::vector<Step> steps;
    double range;
};

void PrintTo(const Tech3342Case& c, std::ostream* os) { *os << c.name; }

class Tech3342 : public ::testing::TestWithParam<Tech3342Case> {};

TEST_P(Tech3342, LoudnessRangeWithinOneLu) {
    const Tech3342Case& c = GetParam();
    quor::Loudness meter;
    feed(meter, loudness_signals::steppedSine(c.steps, 48000.0));
    EXPECT_NEAR(meter.readings().lra, c.range, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tech3342,
    ::testing::Values(Tech3342Case{"case1", {{-20.0, 20.0}, {-30.0, 20.0}}, 10.0},
                      Tech3342Case{"case2", {{-20.0, 20.0}, {-15.0, 20.0}}, 5.0},
                      Tech3342Case{"case3", {{-40.0, 20.0}, {-20.0, 20.0}}, 20.0},
                      Tech3342Case{"case4", {{-50.0, 20.0}, {-35.0, 20.0}, {-20.0, 20.0}, {-35.0, 20.0}, {-50.0, 20.0}}, 15.0}),
    [](const ::testing::TestParamInfo<Tech3342Case>& param) { return std::string(param.param.name); });

TEST(Loudness, ConstantLevelHasNoRange) {
    quor::Loudness meter;
    feed(meter, loudness_signals::steppedSine({{-18.0, 20.0}}, 48000.0));
    EXPECT_LE(meter.readings().lra, 0.1f);
}

TEST(Loudness, StatisticsResetRestartsTheStatisticsButNotTheWindows) {
    const Stereo s = loudness_signals::programme(48000.0);
    quor::Loudness steady, restarted;
    const std::size_t resetAt = 20 * 48000 + 1000;  // mid-sub-block, well after the ring filled
    std::size_t at = 0;
    for (; at + 512 <= resetAt; at += 512) {
        steady.process(s.left.data() + at, s.right.data() + at, 512);
        restarted.process(s.left.data() + at, s.right.data() + at, 512);
    }
    ASSERT_GT(restarted.readings().lufsI, -70.0f);
    ASSERT_GT(restarted.readings().maxTruePeak, 0.0f);

    restarted.resetStatistics();
    const quor::LoudnessReadings cleared = restarted.readings();
    EXPECT_EQ(cleared.lufsI, -100.0f);
    EXPECT_EQ(cleared.lra, 0.0f);
    EXPECT_EQ(cleared.maxM, -100.0f);
    EXPECT_EQ(cleared.maxS, -100.0f);
    EXPECT_EQ(cleared.maxTruePeak, 0.0f);
    EXPECT_EQ(cleared.clips, 0.0f);
    EXPECT_EQ(cleared.lufsM, steady.readings().lufsM);
    EXPECT_EQ(cleared.lufsS, steady.readings().lufsS);

    // Up to the next sub-block boundary nothing new is measured; with it, the integrated
    // reading is that one block's loudness and the maxima are its readings.
    const std::size_t boundary = (resetAt / 4800 + 1) * 4800;
    auto run = [&](std::size_t until) {
        for (; at < until; at += std::min<std::size_t>(512, until - at)) {
            const int n = static_cast<int>(std::min<std::size_t>(512, until - at));
            steady.process(s.left.data() + at, s.right.data() + at, n);
            restarted.process(s.left.data() + at, s.right.data() + at, n);
            ASSERT_EQ(restarted.readings().lufsM, steady.readings().lufsM);
            ASSERT_EQ(restarted.readings().lufsS, steady.readings().lufsS);
        }
    };
    run(boundary - 1);
    EXPECT_EQ(restarted.readings().lufsI, -100.0f);
    run(boundary);
    const quor::LoudnessReadings first = restarted.readings();
    EXPECT_NEAR(first.lufsI, first.lufsM, 1e-4);
    EXPECT_EQ(first.maxM, first.lufsM);
    EXPECT_EQ(first.maxS, first.lufsS);
    run(boundary + 10 * 48000);
    EXPECT_GT(restarted.readings().lra, 0.0f);
    EXPECT_NE(restarted.readings().lufsI, steady.readings().lufsI);
}

TEST(Loudness, ReadingsDoNotDependOnTheBlockSize) {
    Stereo s = loudness_signals::programme(48000.0);
    s.left.resize(48000 * 40);
    s.right.resize(48000 * 40);
    quor::Loudness reference;
    feed(reference, s, 512);
    const quor::LoudnessReadings want = reference.readings();
    for (std::size_t block : {1u, 37u, 4800u, 10007u}) {
        quor::Loudness meter;
        feed(meter, s, block);
        const quor::LoudnessReadings got = meter.readings();
        EXPECT_NEAR(got.lufsM, want.lufsM, 1e-4) << block;
        EXPECT_NEAR(got.lufsS, want.lufsS, 1e-4) << block;
        EXPECT_NEAR(got.lufsI, want.lufsI, 1e-4) << block;
        EXPECT_NEAR(got.lra, want.lra, 1e-4) << block;
        EXPECT_NEAR(got.maxM, want.maxM, 1e-4) << block;
        EXPECT_NEAR(got.truePeakL, want.truePeakL, 1e-5) << block;
        EXPECT_NEAR(got.truePeakR, want.truePeakR, 1e-5) << block;
        EXPECT_EQ(got.maxTruePeak, want.maxTruePeak) << block;
        EXPECT_EQ(got.clips, want.clips) << block;
    }
}

TEST(Loudness, PrepareStartsAfresh) {
    quor::Loudness meter;
    feed(meter, loudness_signals::steppedSine({{-10.0, 5.0}}, 48000.0));
    meter.prepare(44100.0);
    const quor::LoudnessReadings r = meter.readings();
    EXPECT_EQ(r.lufsM, -100.0f);
    EXPECT_EQ(r.lufsS, -100.0f);
    EXPECT_EQ(r.lufsI, -100.0f);
    EXPECT_EQ(r.maxM, -100.0f);
    EXPECT_EQ(r.truePeakL, 0.0f);
    EXPECT_EQ(r.maxTruePeak, 0.0f);
    EXPECT_EQ(meter.subBlockFrames(), 4410);
}

// Side by side with libebur128 on programme-like material.
struct Ebur128Deleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

double referenceLoudness(int (*read)(ebur128_state*, double*), ebur128_state* st) {
    double v = 0.0;
    EXPECT_EQ(read(st, &v), EBUR128_SUCCESS);
    return v;
}

// EBU Tech 3342 done directly on a list of short-term loudness values: absolute gate,
// relative gate 20 LU under their power mean, then 95th minus 10th percentile (nearest rank).
double tech3342Range(const std::vector<double>& shortTerm) {
    std::vector<double> kept;
    double power = 0.0;
    for (double v : shortTerm)
        if (v > -70.0) {
            kept.push_back(v);
            power += std::pow(10.0, v / 10.0);
        }
    if (kept.size() < 2) return 0.0;
    const double gate = 10.0 * std::log10(power / static_cast<double>(kept.size())) - 20.0;
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](double v) { return v < gate; }), kept.end());
    std::sort(kept.begin(), kept.end());
    auto percentile = [&](double p) { return kept[static_cast<std::size_t>(std::lround(static_cast<double>(kept.size() - 1) * p))]; };
    return percentile(0.95) - percentile(0.10);
}

class AgainstLibebur128 : public ::testing::TestWithParam<double> {};

TEST_P(AgainstLibebur128, AgreesOnProgrammeMaterial) {
    const double rate = GetParam();
    const Stereo s = loudness_signals::programme(rate);
    ASSERT_GE(s.frames(), static_cast<std::size_t>(60 * rate));

    Ebur128 ref(ebur128_init(2, static_cast<unsigned long>(rate),
                             EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    ASSERT_TRUE(ref);
    quor::Loudness meter;
    meter.prepare(rate);
    const auto subBlock = static_cast<std::size_t>(meter.subBlockFrames());

    std::vector<float> interleaved;
    int momentaryCompared = 0, shortTermCompared = 0;
    std::vector<double> shortTermReadings;
    for (std::size_t k = 1; k * subBlock <= s.frames(); ++k) {
        const std::size_t from = (k - 1) * subBlock;
        // Our meter gets the sub-block in engine-sized pieces, the reference in one go.
        for (std::size_t at = from; at < from + subBlock; at += 512) {
            const int n = static_cast<int>(std::min<std::size_t>(512, from + subBlock - at));
            meter.process(s.left.data() + at, s.right.data() + at, n);
        }
        interleaved.resize(2 * subBlock);
        for (std::size_t i = 0; i < subBlock; ++i) {
            interleaved[2 * i] = s.left[from + i];
            interleaved[2 * i + 1] = s.right[from + i];
        }
        ASSERT_EQ(ebur128_add_frames_float(ref.get(), interleaved.data(), subBlock), EBUR128_SUCCESS);

        const quor::LoudnessReadings r = meter.readings();
        auto compare = [&](double want, float got, const char* what, int& compared) {
            if (want > -70.0) {
                EXPECT_NEAR(got, want, 0.01) << what << " at " << k * 100 << " ms";
                ++compared;
            } else if (want < -121.0) {
                EXPECT_EQ(got, -100.0f) << what << " at " << k * 100 << " ms";
            }
        };
        if (k >= 4) compare(referenceLoudness(ebur128_loudness_momentary, ref.get()), r.lufsM, "momentary", momentaryCompared);
        if (k >= 30) {
            compare(referenceLoudness(ebur128_loudness_shortterm, ref.get()), r.lufsS, "short-term", shortTermCompared);
            shortTermReadings.push_back(r.lufsS);
        }
    }
    EXPECT_GT(momentaryCompared, 500);
    EXPECT_GT(shortTermCompared, 500);

    const quor::LoudnessReadings r = meter.readings();
    EXPECT_NEAR(r.lufsI, referenceLoudness(ebur128_loudness_global, ref.get()), 0.05);
    // libebur128 takes a short-term value every second, we take one every 100 ms: on top of
    // the comparison, the range must follow Tech 3342 over all of our short-term readings
    // (0.1 LU histogram bins allow a little).
    EXPECT_NEAR(r.lra, referenceLoudness(ebur128_loudness_range, ref.get()), 0.5);
    EXPECT_NEAR(r.lra, tech3342Range(shortTermReadings), 0.15);
    double peakL = 0.0, peakR = 0.0;
    ASSERT_EQ(ebur128_true_peak(ref.get(), 0, &peakL), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_true_peak(ref.get(), 1, &peakR), EBUR128_SUCCESS);
    EXPECT_NEAR(loudness_signals::gainToDb(r.maxTruePeak), loudness_signals::gainToDb(std::max(peakL, peakR)), 0.2);
}

INSTANTIATE_TEST_SUITE_P(Rates, AgainstLibebur128, ::testing::Values(48000.0, 44100.0, 96000.0, 32000.0));

}  // namespace
