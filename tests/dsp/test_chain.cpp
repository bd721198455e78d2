// The listening chain: what each stage does to the sound, measured from impulse
// responses with a direct DFT, and recovery from bad input.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "helpers/engine_harness.h"

using namespace harness;

namespace
{

constexpr double kRate = 48000.0;

// Checks every sweep frequency against one level, offset_db, so a stage with an even gain still
// counts as flat.
void expect_flat (const std::vector<float>& ir, double tolerance_db, double offset_db = 0.0)
{
    for (double f : sweep_frequencies())
    {
        const double db = response_db (ir, f, kRate);
        EXPECT_NEAR (db, offset_db, tolerance_db) << "at " << f << " Hz";
    }
}

TEST (Chain, DefaultParametersPassAudioBitIdentical)
{
    Harness h;
    Stereo in = noise (48000, 7);
    Stereo ref = noise (48000, 8);
    Stereo out = in;
    // The reference is a different noise, so any of it leaking into the output would break the
    // comparison. Comparing bytes is stricter than comparing values, since it also tells -0 from
    // 0.
    h.run (out, 480, &ref);
    EXPECT_EQ (0, std::memcmp (in.left.data(), out.left.data(), in.frames() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (in.right.data(), out.right.data(), in.frames() * sizeof (float)));
}

struct FlatCase
{
    const char* name;
    // Pairs of parameter index and value, applied in order to a new harness before its impulse
    // response is taken.
    std::vector<std::pair<std::uint32_t, float>> settings;
    double offset_db;
};

class FlatChain : public ::testing::TestWithParam<FlatCase>
{};

TEST_P (FlatChain, KeepsMagnitudeFlatFrom20HzTo20kHz)
{
    Harness h;
    for (auto [index, value] : GetParam().settings) h.set (index, value);
    expect_flat (impulse_response (h), 0.01, GetParam().offset_db);
}

const double kGainDb = 20.0 * std::log10 (1.0002);

// The name of each case becomes part of the test's name, so it must be unique and made of letters
// and digits only.
INSTANTIATE_TEST_SUITE_P (
    Chain, FlatChain,
    ::testing::Values (
        FlatCase { "FullListenMask",
                   { { 21, 1 }, { 22, 1 }, { 23, 1 }, { 24, 1 }, { 25, 1 }, { 26, 1 }, { 27, 1 } },
                   0.0 },
        FlatCase { "Lr4CrossoverGains",
                   { { QUOR_PARAM_XOVER_GAIN_LOW, 1.0002f }, { QUOR_PARAM_XOVER_GAIN_MID, 1.0002f }, { QUOR_PARAM_XOVER_GAIN_HIGH, 1.0002f } },
                   kGainDb },
        FlatCase { "Lr8CrossoverGains",
                   { { QUOR_PARAM_XOVER_SLOPE, 1 }, { QUOR_PARAM_XOVER_GAIN_LOW, 1.0002f }, { QUOR_PARAM_XOVER_GAIN_MID, 1.0002f }, { QUOR_PARAM_XOVER_GAIN_HIGH, 1.0002f } },
                   kGainDb },
        FlatCase { "Lr8CrossoverMovedSplits",
                   { { QUOR_PARAM_XOVER_SLOPE, 1 }, { QUOR_PARAM_XOVER_LOW, 120.0f }, { QUOR_PARAM_XOVER_HIGH, 9000.0f }, { QUOR_PARAM_XOVER_GAIN_MID, 1.0002f }, { QUOR_PARAM_XOVER_GAIN_LOW, 1.0002f }, { QUOR_PARAM_XOVER_GAIN_HIGH, 1.0002f } },
                   kGainDb }),
    [] (const ::testing::TestParamInfo<FlatCase>& param)
    { return std::string (param.param.name); });

TEST (Chain, ListenBandsPartitionTheSpectrum)
{
    // Each band alone passes its own range and the seven responses add up to the whole.
    const double centres[7] = { 30, 110, 350, 1000, 2800, 5600, 14000 };
    std::vector<std::vector<float>> irs;
    for (int band = 0; band < 7; ++band)
    {
        // A new harness for each band keeps the earlier listen switches and filter memories out of
        // this response.
        Harness h;
        h.set (QUOR_PARAM_LISTEN_FIRST + band, 1.0f);
        irs.push_back (impulse_response (h));
        for (int other = 0; other < 7; ++other)
        {
            const double db = response_db (irs.back(), centres[other], kRate);
            if (other == band)
            {
                EXPECT_GT (db, -4.0) << "band " << band; // the one-octave bands lose a little at their centre
            }
            else if (std::abs (other - band) > 1)
            {
                EXPECT_LT (db, -20.0) << "band " << band << " at " << centres[other];
            }
        }
    }
    // The responses are added sample by sample, not as magnitudes, so phase counts: bands that
    // were flat only in level would cancel near the splits and fail the sweep.
    std::vector<float> sum (irs[0].size(), 0.0f);
    for (const auto& ir : irs)
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += ir[i];
    expect_flat (sum, 0.01);
}

TEST (Chain, BandToolModes)
{
    struct Case
    {
        float mode;
        double hz;
        double expected_db, tolerance_db;
    };
    // For the solo case at 100 Hz, f/f0 - f0/f = 0.1 - 10 = -9.9. With Q = 2 the sum is 1 + 4 x
    // 98.01 = 393.04, which gives -25.94 dB.
    const Case cases[] = {
        { 2, 1000.0, 9.0, 0.05 },  // boost
        { 3, 1000.0, -9.0, 0.05 }, // cut
        { 1, 1000.0, 0.0, 0.05 },  // solo: 0 dB peak band-pass
        { 1, 100.0, -25.94, 0.1 }, // solo: 1 / sqrt(1 + Q^2 (f/f0 - f0/f)^2) a decade away
        { 2, 100.0, 0.0, 0.1 },    // boost leaves the rest
    };
    for (const Case& c : cases)
    {
        Harness h;
        h.set (QUOR_PARAM_BAND_MODE, c.mode);
        h.set (QUOR_PARAM_BAND_FREQ, 1000.0f);
        h.set (QUOR_PARAM_BAND_Q, 2.0f);
        // Set for every mode. The solo rows expect 0 dB at the centre, so they also show that solo
        // does not use this gain.
        h.set (QUOR_PARAM_BAND_GAIN, 9.0f);
        EXPECT_NEAR (response_db (impulse_response (h), c.hz, kRate), c.expected_db, c.tolerance_db)
            << "mode " << c.mode << " at " << c.hz;
    }
}

TEST (Chain, NotchIsDeepAtItsCentre)
{
    Harness h;
    h.set (QUOR_PARAM_BAND_MODE, 4.0f);
    h.set (QUOR_PARAM_BAND_FREQ, 1000.0f);
    // A steady sine at the centre, measured after the filter has settled.
    Stereo s = sine (96000, 1000.0, kRate, 1.0);
    h.run (s);
    // Only the second half is measured, which skips the start-up of the narrow filter. The root of
    // 0.5 is the RMS of a full-scale sine, so the result is the level relative to the input.
    EXPECT_LT (20.0 * std::log10 (rms (s.left, 48000) / std::sqrt (0.5)), -60.0);
}

TEST (Chain, CrossoverSolos)
{
    struct Case
    {
        std::uint32_t solo;
        double hz;
        double max_db; // the band must cut this frequency by at least this much
    };
    const Case cases[] = {
        { QUOR_PARAM_XOVER_SOLO_MID, 50.0, -30.0 },
        { QUOR_PARAM_XOVER_SOLO_MID, 16000.0, -30.0 },
        { QUOR_PARAM_XOVER_SOLO_LOW, 3000.0, -30.0 },
        { QUOR_PARAM_XOVER_SOLO_HIGH, 300.0, -30.0 },
    };
    for (const Case& c : cases)
    {
        Harness h;
        h.set (c.solo, 1.0f);
        h.set (QUOR_PARAM_XOVER_GAIN_LOW, 4.0f); // soloing drops the others whatever their gains
        h.set (QUOR_PARAM_XOVER_GAIN_HIGH, 4.0f);
        EXPECT_LT (response_db (impulse_response (h), c.hz, kRate), c.max_db) << c.solo << " at " << c.hz;
    }
    Harness h;
    // A soloed band still follows its own gain: 2.0 at 1100 Hz, well inside the mid band, must
    // read as 6.02 dB.
    h.set (QUOR_PARAM_XOVER_SOLO_MID, 1.0f);
    h.set (QUOR_PARAM_XOVER_GAIN_MID, 2.0f);
    EXPECT_NEAR (response_db (impulse_response (h), 1100.0, kRate), 20.0 * std::log10 (2.0), 0.1);
}

TEST (Chain, CrossoverGainWithinNeutralBandIsBypassed)
{
    // 1.00005 is neutral: no phase shift, so the output is the input itself.
    Harness h;
    // The threshold lies between this value and the 1.0002 used by the flatness cases. A crossover
    // that ran here would turn the phase, and the exact comparison below would fail even with a
    // flat level.
    h.set (QUOR_PARAM_XOVER_GAIN_MID, 1.00005f);
    Stereo in = noise (4096, 3);
    Stereo out = in;
    h.run (out);
    EXPECT_EQ (in.left, out.left);
}

TEST (Chain, CrossoverSlopeChangeRestartsItsMemories)
{
    Harness h;
    h.set (QUOR_PARAM_XOVER_SOLO_LOW, 1.0f);
    Stereo loud = noise (4800, 4);
    // The loud noise leaves energy in the low band's filters. If those memories outlived the slope
    // change, they would ring on into the silent block that follows.
    h.run (loud);
    h.set (QUOR_PARAM_XOVER_SLOPE, 1.0f);
    Stereo quiet (512);
    h.run (quiet);
    // Zero memories and zero input: exact silence in the block of the change.
    for (float v : quiet.left) ASSERT_EQ (v, 0.0f);
    EXPECT_TRUE (h.engine().crossover().steep());
}

TEST (Chain, HighAndLowPassSwitchOnThresholds)
{
    struct Case
    {
        std::uint32_t index;
        float value;
        bool changes_audio;
    };
    // Each threshold is bracketed from both sides: the high-pass is off at 10.5 Hz and on at 10.6,
    // the low-pass off at 19990 Hz and on at 19989. The 5 Hz row is limited to 10 Hz and so leaves
    // the sound alone.
    const Case cases[] = { { QUOR_PARAM_HP_FREQ, 10.5f, false },
                           { QUOR_PARAM_HP_FREQ, 10.6f, true },
                           { QUOR_PARAM_HP_FREQ, 5.0f, false },
                           { QUOR_PARAM_LP_FREQ, 19990.0f, false },
                           { QUOR_PARAM_LP_FREQ, 19989.0f, true } };
    for (const Case& c : cases)
    {
        Harness h;
        h.set (c.index, c.value);
        // One second of silence lets the smoothed frequency reach its target. Noise sent sooner
        // would be judged during the glide, not at the value under test.
        h.run_silence (48000);
        Stereo in = noise (2048, 5);
        Stereo out = in;
        h.run (out);
        EXPECT_EQ (c.changes_audio, in.left != out.left) << c.index << " = " << c.value;
    }
}

TEST (Chain, FiltersCutWhereTheyShould)
{
    Harness hp;
    hp.set (QUOR_PARAM_HP_FREQ, 200.0f);
    const auto hp_ir = impulse_response (hp);
    EXPECT_NEAR (response_db (hp_ir, 200.0, kRate), -3.01, 0.05);
    // 50 Hz is two octaves below the corner, so a second-order section gives 1 / (1 + 4^4) = 1 /
    // 257, about -24.1 dB.
    EXPECT_NEAR (response_db (hp_ir, 50.0, kRate), -24.1, 0.3); // 12 dB per octave
    Harness lp;
    lp.set (QUOR_PARAM_LP_FREQ, 2000.0f);
    EXPECT_NEAR (response_db (impulse_response (lp), 2000.0, kRate), -3.01, 0.05);
}

TEST (Chain, TroubleBellsBoostAndCutTheirFrequencies)
{
    for (float cut : { 0.0f, 1.0f })
    {
        Harness h;
        h.set (QUOR_PARAM_TROUBLE_FIRST + 1, 1.0f); // 250 Hz
        h.set (QUOR_PARAM_TROUBLE_FIRST + 3, 1.0f); // 4 kHz
        h.set (QUOR_PARAM_TROUBLE_CUT, cut);
        // The band tool's gain also sets the depth of the bells, although the band mode itself is
        // left at its default. The cut switch only turns the sign round.
        h.set (QUOR_PARAM_BAND_GAIN, 6.0f);
        const auto ir = impulse_response (h);
        const double sign = cut != 0.0f ? -1.0 : 1.0;
        EXPECT_NEAR (response_db (ir, 250.0, kRate), 6.0 * sign, 0.15);
        EXPECT_NEAR (response_db (ir, 4000.0, kRate), 6.0 * sign, 0.15);
        EXPECT_NEAR (response_db (ir, 1400.0, kRate), 0.0, 0.3); // between them
    }
    Harness zero_depth; // a depth of 0 dB leaves the bells out altogether
    zero_depth.set (QUOR_PARAM_TROUBLE_FIRST, 1.0f);
    zero_depth.set (QUOR_PARAM_BAND_GAIN, 0.0f);
    // The smoothed gain needs time to reach 0 dB. Until then the bells would still have some depth
    // and alter the noise.
    zero_depth.run_silence (48000);
    Stereo in = noise (2048, 9);
    Stereo out = in;
    zero_depth.run (out);
    EXPECT_EQ (in.left, out.left);
}

TEST (Chain, PolarityGainAndMonitorModes)
{
    struct Case
    {
        float monitor;
        bool flip_left, flip_right;
        float gain;
        float expect_l, expect_r; // for the input frame L = 0.5, R = 0.25
    };
    // Polarity acts before the monitor mode. In the last row R becomes -0.25, so the side is (0.5
    // + 0.25) / 2 = 0.375 instead of 0.125. Modes 1 and 2 both give the mean, (0.5 + 0.25) / 2 =
    // 0.375, and modes 1 to 3 send the same signal to both channels.
    const Case cases[] = {
        { 0, false, false, 1.0f, 0.5f, 0.25f },
        { 0, true, false, 1.0f, -0.5f, 0.25f },
        { 0, false, true, 2.0f, 1.0f, -0.5f },
        { 1, false, false, 1.0f, 0.375f, 0.375f },
        { 2, false, false, 1.0f, 0.375f, 0.375f },
        { 3, false, false, 1.0f, 0.125f, 0.125f },
        { 3, false, true, 1.0f, 0.375f, 0.375f },
    };
    for (const Case& c : cases)
    {
        Harness h;
        h.set (QUOR_PARAM_MONITOR, c.monitor);
        h.set (QUOR_PARAM_POLARITY_LEFT, c.flip_left ? 1.0f : 0.0f);
        h.set (QUOR_PARAM_POLARITY_RIGHT, c.flip_right ? 1.0f : 0.0f);
        h.set (QUOR_PARAM_OUTPUT_GAIN, c.gain);
        h.run_silence (48000); // output gain glides from 1
        Stereo s (64);
        std::fill (s.left.begin(), s.left.end(), 0.5f);
        std::fill (s.right.begin(), s.right.end(), 0.25f);
        h.run (s);
        EXPECT_FLOAT_EQ (s.left[10], c.expect_l) << "monitor " << c.monitor;
        EXPECT_FLOAT_EQ (s.right[10], c.expect_r) << "monitor " << c.monitor;
    }
}

TEST (Chain, SideOfIdenticalChannelsIsSilence)
{
    Harness h;
    h.set (QUOR_PARAM_MONITOR, 3.0f);
    Stereo s = sine (4800, 440.0, kRate);
    h.run (s);
    // Equal samples subtract to exactly zero in floating point, so no tolerance is needed.
    for (std::size_t i = 0; i < s.frames(); ++i) ASSERT_EQ (s.left[i], 0.0f);
}

TEST (Chain, NanInputAffectsOnlyThatSample)
{
    Harness h;
    Stereo in = noise (1024, 11);
    Stereo out = in;
    // The bad samples sit at different places in the two channels, so the loop below also shows
    // that one channel's bad sample leaves the other channel untouched at that frame.
    out.left[100] = std::nanf ("");
    out.right[200] = INFINITY;
    h.run (out);
    for (std::size_t i = 0; i < in.frames(); ++i)
    {
        EXPECT_EQ (out.left[i], i == 100 ? 0.0f : in.left[i]);
        EXPECT_EQ (out.right[i], i == 200 ? 0.0f : in.right[i]);
    }
}

// Reads the meters as a flat array of QUOR_METER_COUNT floats. This holds only while the struct
// consists of floats alone, in that number; a member of another type would be misread.
bool all_meters_finite (const QuorMeters& m)
{
    float v[QUOR_METER_COUNT];
    std::memcpy (v, &m, sizeof v);
    for (float x : v)
        if (! std::isfinite (x)) return false;
    return true;
}

TEST (Chain, HugeBlockThenSineComesOutRight)
{
    // Squares of 1e30 overflow single precision; meters and powers must recover.
    Harness h;
    Stereo huge (512);
    std::fill (huge.left.begin(), huge.left.end(), 1e30f);
    std::fill (huge.right.begin(), huge.right.end(), -1e30f);
    Stereo huge_ref = huge;
    // The reference gets the same huge level, so its power measurement overflows as well as the
    // main one.
    h.run (huge, 512, &huge_ref);
    EXPECT_TRUE (all_meters_finite (h.meters()));

    Stereo in = sine (1024, 997.0, kRate, 0.5);
    Stereo out = in;
    Stereo ref = sine (1024, 200.0, kRate, 0.1);
    h.run (out, 512, &ref);
    EXPECT_EQ (in.left, out.left);
    EXPECT_EQ (in.right, out.right);
    EXPECT_TRUE (all_meters_finite (h.meters()));
    // The mean square restarted from 0 and took two blocks of the sine.
    EXPECT_NEAR (h.meters().rmsL, std::sqrt (0.125 * (1.0 - std::pow (1.0 - 512.0 / 14400.0, 2))), 1e-3);
}

TEST (Chain, LevelMatchAndTrainerRecoverFromHugeBlock)
{
    Harness h;
    h.set (QUOR_PARAM_LEVEL_MATCH, 1.0f);
    Stereo huge (512);
    std::fill (huge.left.begin(), huge.left.end(), 1e30f);
    std::fill (huge.right.begin(), huge.right.end(), 1e30f);
    Stereo huge_ref = huge;
    h.run (huge, 512, &huge_ref);
    // Then music with a reference twice as loud: the match gain settles on 2.
    Stereo music = sine (10 * 48000, 440.0, kRate, 0.25);
    Stereo ref = sine (10 * 48000, 440.0, kRate, 0.5);
    h.run (music, 512, &ref);
    EXPECT_NEAR (h.engine().match_gain(), 2.0f, 0.01f);
    EXPECT_NEAR (h.meters().matchGain, 2.0f, 0.01f);

    // Level match is switched off first, so the second half exercises the trainer without the
    // match gain acting on its output.
    h.set (QUOR_PARAM_LEVEL_MATCH, 0.0f);
    h.set (QUOR_PARAM_TRAINER, 1.0f);
    Stereo huge2 (512);
    std::fill (huge2.left.begin(), huge2.left.end(), 1e30f);
    std::fill (huge2.right.begin(), huge2.right.end(), 1e30f);
    h.run (huge2);
    Stereo quiet = h.run_silence (5 * 48000);
    EXPECT_TRUE (std::isfinite (h.engine().trainer_gain()));
    // The input is silent, so what is measured comes from the trainer. Only the last of the five
    // seconds counts, which leaves four for its gain to recover; the target RMS is about 0.0158,
    // give or take 20 percent.
    EXPECT_NEAR (rms (quiet.left, 4 * 48000), std::sqrt (0.00025), 0.2 * std::sqrt (0.00025));
}

TEST (Chain, OverflowInEveryStageRecoversWithinTwoBlocks)
{
    // Samples near the float limit overflow the boosting sections to infinity and their
    // memories to NaN; without clearing, those sections would stay silent until a reset.
    Harness h;
    for (int b = 0; b < 7; ++b) h.set (QUOR_PARAM_LISTEN_FIRST + b, 1.0f);
    for (int b = 0; b < 5; ++b) h.set (QUOR_PARAM_TROUBLE_FIRST + b, 1.0f);
    h.set (QUOR_PARAM_BAND_MODE, 2.0f);
    h.set (QUOR_PARAM_BAND_GAIN, 24.0f);
    h.set (QUOR_PARAM_XOVER_SLOPE, 1.0f);
    h.set (QUOR_PARAM_XOVER_GAIN_MID, 2.0f);
    h.set (QUOR_PARAM_HP_FREQ, 30.0f);
    h.set (QUOR_PARAM_LP_FREQ, 15000.0f);
    // Lets gains and frequencies glide to their targets, so the sections are at full boost when
    // the huge block arrives.
    h.run_silence (9600);
    Stereo huge (512);
    // Both channels alternate between the largest positive and negative float, so a section that
    // adds gain or sums neighbouring terms leaves the finite range at once.
    for (std::size_t i = 0; i < huge.frames(); ++i) huge.left[i] = huge.right[i] = (i % 2 ? -1.0f : 1.0f) * FLT_MAX;
    h.run (huge);

    Stereo after (2 * 512);
    h.run (after);
    for (float v : after.left) ASSERT_TRUE (std::isfinite (v));
    // Finite memories, so a sine played next is heard (not silenced by NaN memories).
    Stereo s = sine (48000, 1000.0, kRate, 0.1);
    h.run (s);
    // Finite output alone would also be met by a chain stuck at zero. The sine has to be audible
    // in the second half, after the filters have settled.
    EXPECT_GT (rms (s.left, 24000), 0.01);
    EXPECT_TRUE (all_meters_finite (h.meters()));
}

} // namespace
