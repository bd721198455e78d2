// Output meters, reference readings, level match and the trainer's powers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers/engine_harness.h"

using namespace harness;

namespace
{

// These tests push synthesized stereo signals through the audio engine and compare its meter
// record, or the samples it hands back, with values worked out by hand. A harness owns one engine
// and processes each buffer in place, so after a run the same buffer holds the output. The
// optional third argument of a run is the reference signal, and leaving it out means no reference
// is present. Meter averages and gains carry over between runs on one harness, so consecutive runs
// act as one continuous stream, and independent cases each build a fresh harness.
constexpr double kRate = 48000.0;

// The parameter is a copy, so the caller's signal stays intact. Negating one side keeps its RMS
// and peak but turns the left/right correlation from 1 to -1.
Stereo inverted (Stereo s)
{
    for (float& v : s.right) v = -v;
    return s;
}

TEST (Meters, FullScaleSineLevelsAndCorrelation)
{
    struct Case
    {
        bool invert_right;
        float corr;
    };
    for (const Case c : { Case { false, 1.0f }, Case { true, -1.0f } })
    {
        Harness h;
        // 1 kHz at 48 kHz is 48 samples per period. Starting a quarter period in puts +1 on sample
        // 0, so the sample peak really reaches 1.0, and the RMS is 1/sqrt(2) = 0.70711.
        Stereo s = sine (3 * 48000, 1000.0, kRate, 1.0, kPi / 2); // the peak lands on a sample
        if (c.invert_right) s = inverted (s);
        h.run (s);
        const QuorMeters m = h.meters();
        EXPECT_NEAR (m.rmsL, 0.70711f, 1e-4f);
        EXPECT_NEAR (m.rmsR, 0.70711f, 1e-4f);
        EXPECT_NEAR (m.peakL, 1.0f, 1e-3f);
        EXPECT_NEAR (m.peakR, 1.0f, 1e-3f);
        EXPECT_NEAR (m.corr, c.corr, 1e-4f);
    }
}

TEST (Meters, DigitalSilence)
{
    Harness h;
    h.run_silence (48000);
    // Silence has neither a ratio nor a logarithm, so the fallbacks are pinned exactly:
    // correlation and crest read 0, and the band levels stop at a -100 dB floor instead of minus
    // infinity.
    const QuorMeters m = h.meters();
    EXPECT_EQ (m.rmsL, 0.0f);
    EXPECT_EQ (m.corr, 0.0f);
    EXPECT_EQ (m.harshCrest[0], 0.0f);
    EXPECT_EQ (m.harshCrest[1], 0.0f);
    EXPECT_EQ (m.harshLevel[0], -100.0f);
    EXPECT_EQ (m.harshLevel[1], -100.0f);
    EXPECT_EQ (m.refActive, 0.0f);
}

TEST (Meters, BlockOf4800MovesMeanSquaresAThird)
{
    Harness h;
    Stereo s (4800);
    std::fill (s.left.begin(), s.left.end(), 0.6f);
    std::fill (s.right.begin(), s.right.end(), 0.6f);
    Stereo ref = s;
    // The whole signal goes in as one block, because the expected step belongs to a single
    // 4800-frame update starting from zero.
    h.run (s, 4800, &ref);
    const QuorMeters m = h.meters();
    // The mean square moves from 0 a third of the way to 0.6 * 0.6 = 0.36, giving 0.12. The
    // reference reads the same because the mid of two equal channels is the channel itself.
    EXPECT_NEAR (m.rmsL * m.rmsL, 0.36f / 3.0f, 1e-6f);
    EXPECT_NEAR (m.refRms * m.refRms, 0.36f / 3.0f, 1e-6f);
    // the low-end triples move a sixth: a DC level passes the 150 Hz low-pass after settling
    Harness low;
    Stereo warm (48000 * 2);
    std::fill (warm.left.begin(), warm.left.end(), 0.6f);
    std::fill (warm.right.begin(), warm.right.end(), 0.6f);
    Stereo warm_ref = warm;
    low.run (warm, 4800, &warm_ref);
    // Output and reference are equal, so their sum has four times the power of one, against two
    // for the separate powers added: 10 * log10(4 / 2) = 3.0103 dB.
    EXPECT_NEAR (low.meters().refLowSum, 3.0103f, 0.01f);

    // A settled 70 Hz band level, then one silent 4800-frame block: the band power keeps
    // 5/6 of its value (plus the band-pass's short ring-out).
    Harness band;
    Stereo tone = sine (3 * 48000, 70.0, kRate, 0.5);
    Stereo tone_ref = tone;
    band.run (tone, 4800, &tone_ref);
    const float settled = band.meters().refLowBandLevel[1];
    Stereo silent (4800);
    // The reference is still passed with the silent block. Without it the low-band readings would
    // freeze and the drop of 10 * log10(5 / 6) = -0.79 dB would not appear.
    band.run (silent, 4800, &tone_ref);
    EXPECT_NEAR (band.meters().refLowBandLevel[1] - settled, 10.0f * std::log10 (5.0f / 6.0f), 0.1f);
}

TEST (Meters, HarshnessCrestSeparatesBurstsFromSteadyTone)
{
    Harness steady;
    Stereo tone = sine (8 * 48000, 3000.0, kRate, 0.5); // the mean follows with 1 s
    steady.run (tone);
    const QuorMeters s = steady.meters();
    // A steady tone has short-term power equal to its long-term mean, so the crest, a ratio in dB,
    // comes close to 0 once the slow mean has caught up.
    EXPECT_LT (s.harshCrest[0], 1.0f);
    // the 3 kHz band-pass (0 dB peak) keeps the tone: power 0.125 is -9.03 dB
    EXPECT_NEAR (s.harshLevel[0], -9.03f, 0.3f);
    EXPECT_LT (s.harshLevel[1], s.harshLevel[0] - 10.0f);

    Harness bursts;
    Stereo b (2 * 48000);
    for (std::size_t i = 0; i < b.frames(); ++i)
    {
        // Each burst lasts 96 of 9600 frames, 2 ms in every 200 ms, which is six whole cycles of 3
        // kHz. With a 1 % duty the mean power lies about 20 dB below the burst, well above the 10
        // dB demanded.
        const bool on = (i % 9600) < 96;
        b.left[i] = b.right[i] = on ? static_cast<float> (std::sin (2 * kPi * 3000.0 * static_cast<double> (i) / kRate)) : 0.0f;
    }
    bursts.run (b);
    EXPECT_GT (bursts.meters().harshCrest[0], 10.0f);
    EXPECT_LE (bursts.meters().harshCrest[0], 40.0f);
}

struct RefCase
{
    const char* name;
    float ref_sign; // reference = sign x output, or noise when 0
    float corr, low_corr, low_sum, tolerance;
};

TEST (Meters, ReferenceReadings)
{
    // Low sum is the power of output plus reference over the sum of their separate powers.
    // Identical signals give a factor of 2, or 3.01 dB. Inverted ones cancel completely, and the
    // reading stops at its -60 dB floor.
    const RefCase cases[] = {
        { "identical", 1.0f, 1.0f, 1.0f, 3.0103f, 0.02f },
        { "inverted", -1.0f, -1.0f, -1.0f, -60.0f, 0.02f },
    };
    for (const RefCase& c : cases)
    {
        Harness h;
        Stereo s = noise (3 * 48000, 21, 0.4);
        Stereo ref = s;
        for (float& v : ref.left) v *= c.ref_sign;
        for (float& v : ref.right) v *= c.ref_sign;
        h.run (s, 512, &ref);
        const QuorMeters m = h.meters();
        EXPECT_EQ (m.refActive, 1.0f) << c.name;
        EXPECT_NEAR (m.refCorr, c.corr, 1e-4f) << c.name;
        EXPECT_NEAR (m.refLowCorr, c.low_corr, 1e-4f) << c.name;
        EXPECT_NEAR (m.refLowSum, c.low_sum, c.tolerance) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR (m.refLowBandSum[k], c.low_sum, c.tolerance) << c.name << k;
        // The mid is (L + R) / 2, so for independent channels of power P each it has (P + P) / 4 =
        // P / 2, which is 0.7071 times the RMS of one channel. Flipping the sign changes nothing
        // here.
        EXPECT_NEAR (m.refRms, m.rmsL * 0.7071f, 0.02f) << c.name; // mid of two independent channels
    }
    Harness h;
    Stereo s = noise (6 * 48000, 31, 0.4);
    // A different seed gives unrelated noise at equal level. Powers then simply add, so the sum
    // reads about 0 dB and the correlation about 0. The tolerances are wide because a finite
    // average of noise keeps wandering.
    Stereo other = noise (6 * 48000, 32, 0.4);
    h.run (s, 512, &other);
    EXPECT_NEAR (h.meters().refLowSum, 0.0f, 1.0f);
    EXPECT_NEAR (h.meters().refLowCorr, 0.0f, 0.2f);
}

TEST (Meters, ReferenceLevelAndPeak)
{
    Harness h;
    Stereo s = sine (4 * 48000, 440.0, kRate, 0.2);
    // Level and frequency differ from the output, so a reading taken from the wrong signal would
    // fail. At 400 Hz a period is 120 samples, and the quarter-period start puts the 0.5 peak on a
    // sample.
    Stereo ref = sine (4 * 48000, 400.0, kRate, 0.5, kPi / 2);
    h.run (s, 512, &ref);
    EXPECT_NEAR (h.meters().refRms, 0.5f / std::sqrt (2.0f), 1e-3f);
    EXPECT_NEAR (h.meters().refPeak, 0.5f, 1e-3f);
}

TEST (Meters, ReferenceThatDisappearsFreezesItsReadings)
{
    Harness h;
    Stereo s = noise (48000, 41, 0.4);
    Stereo ref = noise (48000, 42, 0.4);
    h.run (s, 512, &ref);
    const QuorMeters with = h.meters();
    // Fresh noise with another seed would shift any average still being updated, so the exact
    // comparisons below prove that the values are held and do not decay. Only the active flag
    // drops to 0.
    Stereo more = noise (4800, 43, 0.4);
    h.run (more);
    const QuorMeters without = h.meters();
    EXPECT_EQ (without.refActive, 0.0f);
    EXPECT_EQ (without.refRms, with.refRms);
    EXPECT_EQ (without.refLowSum, with.refLowSum);
    EXPECT_EQ (without.refCorr, with.refCorr);
    EXPECT_EQ (without.refPeak, with.refPeak);
    EXPECT_EQ (without.refLowBandLevel[1], with.refLowBandLevel[1]);
}

TEST (Meters, BandLevelsOfTheOutputMid)
{
    Harness h;
    // The output is silent while the reference is loud. The -140 dB floor in all three bands shows
    // that these levels come from the output, despite the ref prefix of the field.
    Stereo quiet (48000);
    Stereo ref = noise (48000, 51, 0.4);
    h.run (quiet, 512, &ref);
    for (int k = 0; k < 3; ++k) EXPECT_EQ (h.meters().refLowBandLevel[k], -140.0f);

    Harness tone;
    Stereo s = sine (3 * 48000, 70.0, kRate, 0.5);
    // An all-zero reference still counts as present, which keeps the band levels updating while
    // adding nothing to them.
    Stereo r (3 * 48000);
    tone.run (s, 512, &r);
    // 70 Hz passes the 70 Hz band-pass at 0 dB: power 0.125
    EXPECT_NEAR (tone.meters().refLowBandLevel[1], -9.03f, 0.2f);
    EXPECT_LT (tone.meters().refLowBandLevel[0], -9.03f - 3.0f);
}

TEST (Meters, NonFiniteReferenceSamplesCountAsZero)
{
    Harness h;
    Stereo s = noise (4800, 61, 0.4);
    Stereo ref = noise (4800, 62, 0.4);
    // One bad sample per channel, on different frames. In a recursive average a NaN or infinity
    // would stay forever, so it has to be replaced before it reaches the meters.
    ref.left[100] = NAN;
    ref.right[200] = -INFINITY;
    h.run (s, 512, &ref);
    const QuorMeters m = h.meters();
    EXPECT_TRUE (std::isfinite (m.refRms) && std::isfinite (m.refLowSum) && std::isfinite (m.refPeak));
    std::vector<float> copy (2 * 4800), refcopy (2 * 4800);
    // Points equal the window length, so this is a raw interleaved copy from ring frame 0: frame i
    // has left at 2 * i and right at 2 * i + 1. Frame 101 is checked as well, to show that only
    // the bad sample is zeroed and its neighbour is kept.
    quor_engine_copy_scope_window_at (h.get(), copy.data(), refcopy.data(), 4800, 4800, 0);
    EXPECT_EQ (refcopy[2 * 100], 0.0f);
    EXPECT_EQ (refcopy[2 * 200 + 1], 0.0f);
    EXPECT_EQ (refcopy[2 * 101], ref.left[101]);
}

TEST (LevelMatch, FollowsTheReferenceAndFallsBack)
{
    Harness h;
    h.set (QUOR_PARAM_LEVEL_MATCH, 1.0f);
    Stereo s = sine (10 * 48000, 220.0, kRate, 0.2);
    Stereo ref = sine (10 * 48000, 330.0, kRate, 0.4); // four times the power
    h.run (s, 512, &ref);
    EXPECT_NEAR (h.meters().matchGain, 2.0f, 0.01f);
    const double expected_out = 0.2 * 2.0 / std::sqrt (2.0);
    // Only the last second is measured, after the gain has settled: 0.2 * 2 / sqrt(2) = 0.283.
    // This checks that the gain is applied to the audio and not merely reported.
    EXPECT_NEAR (rms (s.left, s.frames() - 48000), expected_out, 0.01 * expected_out);

    Stereo silent_ref (10 * 48000);
    Stereo more = sine (10 * 48000, 220.0, kRate, 0.2);
    // A silent reference must not pull the gain towards zero and mute the music. The gain goes
    // back to 1 instead.
    h.run (more, 512, &silent_ref);
    EXPECT_NEAR (h.meters().matchGain, 1.0f, 0.01f);
}

TEST (LevelMatch, ReturnsToOneWithoutAReferenceOrWhenSwitchedOff)
{
    for (bool switch_off : { false, true })
    {
        Harness h;
        h.set (QUOR_PARAM_LEVEL_MATCH, 1.0f);
        Stereo s = sine (5 * 48000, 220.0, kRate, 0.2);
        Stereo ref = sine (5 * 48000, 330.0, kRate, 0.8);
        h.run (s, 512, &ref);
        // The target is 0.8 / 0.2 = 4. Being above 3 first makes sure that the return to 1 below
        // is a real movement and not a gain that never left 1.
        ASSERT_GT (h.meters().matchGain, 3.0f);
        Stereo more = sine (2 * 48000, 220.0, kRate, 0.2);
        if (switch_off)
        {
            h.set (QUOR_PARAM_LEVEL_MATCH, 0.0f);
            h.run (more, 512, &ref);
        }
        else
        {
            h.run (more);
        }
        EXPECT_NEAR (h.meters().matchGain, 1.0f, 1e-3f);
    }
}

TEST (LevelMatch, HoldsWhileTheMainSignalIsPaused)
{
    // A main that merely goes quiet while the reference plays must not be boosted to
    // +24 dB, nor come back far too loud.
    Harness h;
    h.set (QUOR_PARAM_LEVEL_MATCH, 1.0f);
    Stereo s = sine (5 * 48000, 220.0, kRate, 0.2);
    Stereo ref = sine (5 * 48000, 330.0, kRate, 0.2);
    h.run (s, 512, &ref);
    ASSERT_NEAR (h.meters().matchGain, 1.0f, 0.01f);

    // Matching this level literally would ask for a gain of 0.2 / 0.00001 = 20000. The gain must
    // instead hold the 1.0 it had before the pause.
    Stereo pause = sine (5 * 48000, 220.0, kRate, 1e-5); // -100 dB
    h.run (pause, 512, &ref);
    EXPECT_NEAR (h.meters().matchGain, 1.0f, 0.01f);

    // Music back at half the level: matched again from where it was, without overshoot.
    const std::size_t frames = 470 * 512;
    Stereo back = sine (frames, 220.0, kRate, 0.1);
    Stereo ref3 = sine (frames, 330.0, kRate, 0.2);
    float highest = 0.0f;
    // Blocks are fed one at a time so that the gain can be read after each; a single run would
    // show only the final value and hide an overshoot. Slicing one long sine keeps the phase
    // continuous across blocks.
    for (std::size_t at = 0; at < frames; at += 512)
    {
        Stereo block (512), rblock (512);
        const auto from = static_cast<long> (at);
        std::copy_n (back.left.begin() + from, 512, block.left.begin());
        std::copy_n (back.right.begin() + from, 512, block.right.begin());
        std::copy_n (ref3.left.begin() + from, 512, rblock.left.begin());
        std::copy_n (ref3.right.begin() + from, 512, rblock.right.begin());
        h.run (block, 512, &rblock);
        highest = std::max (highest, h.meters().matchGain);
    }
    EXPECT_NEAR (h.meters().matchGain, 2.0f, 0.02f);
    EXPECT_LT (highest, 2.05f);
}

TEST (Trainer, SilentInputSettlesAtMinus36dB)
{
    Harness h;
    h.set (QUOR_PARAM_TRAINER, 1.0f);
    const Stereo out = h.run_silence (8 * 48000);
    // The first six seconds are left out as settling time. The expected mean square 0.00025 is 10
    // * log10(0.00025) = -36 dB.
    const double ms = std::pow (rms (out.left, 6 * 48000), 2);
    EXPECT_NEAR (ms, 0.00025, 0.00025 * 0.15);
    EXPECT_EQ (out.left, out.right);
}

TEST (Trainer, FollowsTheMusicPowerAndFades)
{
    Harness h;
    h.set (QUOR_PARAM_TRAINER, 1.0f);
    Stereo music = sine (8 * 48000, 500.0, kRate, 0.3); // mid power 0.045
    h.run (music);
    // The buffer now holds the trainer's output, and its power must match that of the music it
    // replaced: 0.3 * 0.3 / 2 = 0.045.
    EXPECT_NEAR (std::pow (rms (music.left, 6 * 48000), 2), 0.045, 0.045 * 0.15);

    // Off: back to the music within 10 ms (480 frames) plus the block it starts in.
    h.set (QUOR_PARAM_TRAINER, 0.0f);
    Stereo after = sine (2048, 500.0, kRate, 0.3);
    Stereo plain = after;
    h.run (after);
    EXPECT_EQ (h.engine().trainer_mix(), 0.0f);
    // Once the mix is back at 0 the samples must equal the input exactly. Frame 100 lies inside
    // the 480-frame fade and must still differ, which rules out an abrupt switch.
    for (std::size_t i = 512; i < 2048; ++i) ASSERT_EQ (after.left[i], plain.left[i]) << i;
    EXPECT_NE (after.left[100], plain.left[100]);
}

TEST (Trainer, FadesInOverTenMilliseconds)
{
    Harness h;
    h.set (QUOR_PARAM_TRAINER, 1.0f);
    // 240 frames are half of the 480-frame fade, so the mix stands at 0.5. The second half must
    // land on exactly 1.
    h.run_silence (240, 240);
    EXPECT_NEAR (h.engine().trainer_mix(), 0.5f, 1e-3f);
    h.run_silence (240, 240);
    EXPECT_EQ (h.engine().trainer_mix(), 1.0f);
}

TEST (Meters, StatisticsResetIsTakenByTheNextBlock)
{
    // A 1 kHz cosine at full scale: two clipped frames per period (+1 and -1), true peak 1.
    Harness h;
    // The tone is made in one piece and then cut. The cut falls after 3000 whole periods and the
    // tail is 100 periods long, so it can also be played twice without a jump that would disturb
    // the peak or loudness.
    Stereo tone = sine (3 * 48000 + 4800, 1000.0, kRate, 1.0, kPi / 2);
    Stereo loud (3 * 48000), more (4800);
    std::copy_n (tone.left.begin(), loud.frames(), loud.left.begin());
    std::copy_n (tone.right.begin(), loud.frames(), loud.right.begin());
    std::copy_n (tone.left.begin() + static_cast<long> (loud.frames()), 4800, more.left.begin());
    std::copy_n (tone.right.begin() + static_cast<long> (loud.frames()), 4800, more.right.begin());
    h.run (loud);
    const QuorMeters before = h.meters();
    ASSERT_EQ (before.clips, 6000.0f);
    quor_engine_reset_stats (h.get());
    quor_engine_reset_stats (h.get());     // two requests before a block are one reset
    EXPECT_EQ (h.meters().clips, 6000.0f); // nothing happens until audio runs
    h.run (more, 4800);
    const QuorMeters after = h.meters();
    // The tail's 100 periods clip twice each, giving 200. The next run adds another 200 to reach
    // 400; a request that stayed pending would clear the count again and leave 200.
    EXPECT_EQ (after.clips, 200.0f);
    EXPECT_NEAR (after.maxTruePeak, 1.0f, 0.01f);
    EXPECT_NEAR (after.lufsS, before.lufsS, 0.01f); // short-term runs on without a gap
    h.run (more, 4800);
    EXPECT_EQ (h.meters().clips, 400.0f); // taken once
}

TEST (Meters, LoudnessOfTheOutputLandsInTheRecord)
{
    Harness h;
    Stereo s = sine (5 * 48000, 997.0, kRate, 1.0);
    // With one channel playing, the power is 0.5, or -3.01 dB, and near 1 kHz the loudness
    // weighting and its constant offset cancel. A second equal channel would double the power and
    // read about 0.
    for (float& v : s.right) v = 0.0f;
    h.run (s);
    const QuorMeters m = h.meters();
    EXPECT_NEAR (m.lufsM, -3.01f, 0.02f);
    EXPECT_NEAR (m.lufsS, -3.01f, 0.02f);
    EXPECT_NEAR (m.lufsI, -3.01f, 0.02f);
    EXPECT_GT (m.truePeakL, 0.99f);
    EXPECT_EQ (m.truePeakR, 0.0f);
}

} // namespace

namespace
{

// Walks the record as a plain float array from its first field and stores a name for the first
// value that is not finite; otherwise the name is left alone. The assertion checks only the size,
// so reordering fields still compiles but makes indices 22 to 24 report wrong names.
bool everyMeterFinite (const QuorMeters& m, const char*& which)
{
    const float* fields = &m.rmsL;
    static_assert (sizeof (QuorMeters) == QUOR_METER_COUNT * sizeof (float), "the record is 32 floats");
    for (int i = 0; i < QUOR_METER_COUNT; ++i)
        if (! std::isfinite (fields[i]))
        {
            which = i == 22 ? "truePeakL" : i == 23 ? "truePeakR"
                                        : i == 24   ? "maxTruePeak"
                                                    : "another field";
            return false;
        }
    return true;
}

} // namespace

TEST (Meters, AnExtremeBlockPassesAndEveryReadingRecovers)
{
    // One block of samples near the float limit, then ordinary audio: the true peak may read the
    // block's extreme at first, but it stays finite, falls back to the sine's level, and its
    // maximum is cleared by the statistics reset like any other.
    const float big = 3.0e38f;
    struct Case
    {
        const char* name;
        float left, right; // even samples; odd ones take the opposite sign when alternating
        bool alternating;
    };
    // 3e38 is just below the float maximum of about 3.4e38, so adding two such samples or squaring
    // one overflows. The cases cover both signs, jumps between extremes on neighbouring samples,
    // and one channel at the limit beside a silent one.
    const Case cases[] = {
        { "both at +3e38", big, big, false },
        { "both at -3e38", -big, -big, false },
        { "alternating sign", big, -big, true },
        { "largest float, one side", std::numeric_limits<float>::max(), 0.0f, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h;
        Stereo warm = sine (4800, 997.0, kRate, 0.5);
        // Ordinary audio first, so the extreme block hits filters and averages that already carry
        // a signal.
        h.run (warm);

        Stereo extreme (512);
        for (std::size_t i = 0; i < extreme.frames(); ++i)
        {
            const float sign = c.alternating && i % 2 == 1 ? -1.0f : 1.0f;
            extreme.left[i] = sign * c.left;
            extreme.right[i] = sign * c.right;
        }
        h.run (extreme);

        // The reading falls by e every 0.2 s: from the float limit to the sine takes about
        // 18 s, so 24 s of ordinary audio bring it all the way down.
        const char* field = "";
        // The fall needs ln(3.4e38 / 0.5) = 89.4 steps of 0.2 s, or 17.9 s. Checking after every
        // second catches a value that is not finite even for a while. Each second holds 997 whole
        // cycles, so the restarted sine joins smoothly.
        for (int second = 0; second < 24; ++second)
        {
            Stereo s = sine (48000, 997.0, kRate, 0.5);
            h.run (s);
            ASSERT_TRUE (everyMeterFinite (h.meters(), field)) << field << " after " << second + 1 << " s";
        }
        const QuorMeters settled = h.meters();
        EXPECT_NEAR (settled.truePeakL, 0.5f, 0.02f);
        EXPECT_NEAR (settled.truePeakR, 0.5f, 0.02f);

        quor_engine_reset_stats (h.get());
        Stereo after = sine (48000, 997.0, kRate, 0.5);
        h.run (after);
        EXPECT_NEAR (h.meters().maxTruePeak, 0.5f, 0.02f);
    }
}
