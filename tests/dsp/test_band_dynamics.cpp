// Band dynamics over the newest audio of the main ring: argument checks, window limits, stereo
// correlation and mid/side levels, and transient readings of steady and impulsive signals.
#include "helpers/ring_fixtures.h"
#include "quor_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// These edges are used only to work out expected levels. The engine is never handed them, so they
// must agree with the bands it uses itself.
constexpr float kBands[7][2] = { { 20, 60 }, { 60, 150 }, { 150, 400 }, { 400, 1500 }, { 1500, 5000 }, { 5000, 10000 }, { 10000, 20000 } };

struct Readings
{
    uint64_t count = 0;
    QuorBandDynamics band[7];
};

// Keeps the call's return value beside the records, because a refused call returns 0 and the
// records then carry no reading.
Readings readBands (const QuorEngine* engine, uint64_t window)
{
    Readings r;
    r.count = quor_engine_band_dynamics (engine, window, r.band, 7);
    return r;
}

// Compares the four readings of each band with no tolerance, so two windows count as equal only if
// the engine computed the same values from the same frames. The count is not compared.
bool sameRecords (const Readings& a, const Readings& b)
{
    for (int i = 0; i < 7; ++i)
    {
        if (a.band[i].transientDb != b.band[i].transientDb || a.band[i].correlation != b.band[i].correlation || a.band[i].midDb != b.band[i].midDb || a.band[i].sideDb != b.band[i].sideDb)
            return false;
    }
    return true;
}

// Squared magnitude of a bilinear Butterworth section: the independent form of the cookbook design.
double butterworthGain2 (double hz, double corner, double rate, bool highPass)
{
    // The tangents apply the frequency warping of the bilinear transform. At the corner the ratio
    // is 1, so the gain is 1 / (1 + 1) = 0.5, or -3.01 dB, for either filter type.
    const double ratio = std::tan (ringfx::kPi * hz / rate) / std::tan (ringfx::kPi * corner / rate);
    return 1.0 / (1.0 + std::pow (highPass ? 1.0 / ratio : ratio, 4.0));
}

TEST (BandDynamics, RefusesNullEngineNullDestinationAndShortDestination)
{
    auto engine = ringfx::makeEngine();
    QuorBandDynamics records[7];
    // The value 9 marks places the engine has not written. A refused call must leave it there,
    // even when only one of the seven places is lacking.
    for (auto& r : records) r = { 9.0f, 9.0f, 9.0f, 9.0f };
    EXPECT_EQ (quor_engine_band_dynamics (nullptr, 48000, records, 7), 0u);
    EXPECT_EQ (quor_engine_band_dynamics (engine.get(), 48000, nullptr, 7), 0u);
    EXPECT_EQ (quor_engine_band_dynamics (engine.get(), 48000, records, 6), 0u);
    for (const auto& r : records) EXPECT_EQ (r.transientDb, 9.0f);

    QuorBandDynamics longer[9];
    for (auto& r : longer) r = { 9.0f, 9.0f, 9.0f, 9.0f };
    EXPECT_EQ (quor_engine_band_dynamics (engine.get(), 48000, longer, 9), 7u);
    EXPECT_EQ (longer[6].midDb, -140.0f);
    EXPECT_EQ (longer[7].midDb, 9.0f) << "only the first seven places are written";
}

TEST (BandDynamics, SilenceReadsNeutral)
{
    auto engine = ringfx::makeEngine();
    const Readings r = readBands (engine.get(), 48000);
    ASSERT_EQ (r.count, 7u);
    for (const auto& b : r.band)
    {
        EXPECT_EQ (b.transientDb, 0.0f);
        EXPECT_EQ (b.correlation, 1.0f);
        EXPECT_EQ (b.midDb, -140.0f);
        EXPECT_EQ (b.sideDb, -140.0f);
    }
}

TEST (BandDynamics, WindowIsLimitedTo1024Through131072Frames)
{
    // Noise that grows louder over time, so windows of different length read differently.
    auto engine = ringfx::makeEngine();
    const auto noise = ringfx::whiteNoise (300000, 21);
    // The feed is longer than the largest window, so even 131072 frames hold only noise and no
    // unwritten ring.
    ringfx::feedMono (engine.get(), noise.size(), [&] (uint64_t i)
                      { return noise[i] * static_cast<float> (i) / 300000.0f; });
    EXPECT_TRUE (sameRecords (readBands (engine.get(), 500), readBands (engine.get(), 1024)));
    EXPECT_TRUE (sameRecords (readBands (engine.get(), 200000), readBands (engine.get(), 131072)));
    // Lengths inside the limits must give different readings. Without these two checks, an engine
    // that ignored the window argument would pass the equalities above.
    EXPECT_FALSE (sameRecords (readBands (engine.get(), 1024), readBands (engine.get(), 2048)));
    EXPECT_FALSE (sameRecords (readBands (engine.get(), 131072), readBands (engine.get(), 100000)));
}

TEST (BandDynamics, StereoRelationsOfNoise)
{
    const auto noise = ringfx::whiteNoise (60000, 4);
    // With R = L the side signal cancels to exactly zero, and with R = -L the mid does. That is
    // why the silent one is compared with the -140 floor exactly, while the correlation gets a
    // small tolerance.
    const struct
    {
        const char* name;
        float rightSign;
        float correlation;
        bool midSilent, sideSilent;
    } cases[] = { { "identical", 1.0f, 1.0f, false, true }, { "opposite", -1.0f, -1.0f, true, false } };
    for (const auto& c : cases)
    {
        auto engine = ringfx::makeEngine();
        ringfx::feed (engine.get(), noise.size(), [&] (uint64_t i, float& l, float& r, float& rl, float& rr)
                      {
            l = noise[i];
            r = c.rightSign * noise[i];
            rl = rr = 0.0f; });
        const Readings r = readBands (engine.get(), 48000);
        ASSERT_EQ (r.count, 7u);
        for (int b = 0; b < 7; ++b)
        {
            EXPECT_NEAR (r.band[b].correlation, c.correlation, 1e-6) << c.name << " band " << b;
            if (c.midSilent)
            {
                EXPECT_EQ (r.band[b].midDb, -140.0f) << c.name << " band " << b;
            }
            if (c.sideSilent)
            {
                EXPECT_EQ (r.band[b].sideDb, -140.0f) << c.name << " band " << b;
            }
            // The part that is not cancelled must carry real level, otherwise a band that read
            // nothing at all could pass the floor checks.
            EXPECT_GT (c.midSilent ? r.band[b].sideDb : r.band[b].midDb, -60.0f) << c.name << " band " << b;
        }
    }
}

TEST (BandDynamics, SteadySineIsNotTransientAndReadsItsFilteredLevel)
{
    const struct
    {
        float rate;
        double hz;
        int band;
    } cases[] = { { 48000.0f, 1000.0, 3 }, { 48000.0f, 100.0, 1 }, { 44100.0f, 7000.0, 5 } };
    for (const auto& c : cases)
    {
        auto engine = ringfx::makeEngine (c.rate);
        ringfx::feedMono (engine.get(), static_cast<uint64_t> (c.rate), [&] (uint64_t i)
                          { return ringfx::sine (c.hz, c.rate, i); });
        const Readings r = readBands (engine.get(), static_cast<uint64_t> (c.rate));
        const auto& b = r.band[c.band];
        EXPECT_LT (b.transientDb, 0.5f) << c.hz << " Hz";
        // The low edge acts as a high-pass and the high edge as a low-pass, so their power gains
        // multiply. For 1 kHz in band 3 (400 to 1500 Hz) that is about 0.975 x 0.836 = 0.815.
        const double gain2 = butterworthGain2 (c.hz, kBands[c.band][0], c.rate, true) * butterworthGain2 (c.hz, kBands[c.band][1], c.rate, false);
        // A full-scale sine has a mean square of 0.5, so the 1 kHz case expects 10 log10(0.5 x
        // 0.815), about -3.9 dB. Equal channels put the whole signal in the mid and leave the side
        // at its floor.
        EXPECT_NEAR (b.midDb, 10.0 * std::log10 (0.5 * gain2), 0.05) << c.hz << " Hz";
        EXPECT_EQ (b.sideDb, -140.0f);
    }
}

TEST (BandDynamics, TransientComparesBlockPowerPercentiles)
{
    // One second at 48 kHz: 2400 warm-up frames, then 95 blocks of 480 frames. A 1 kHz sine whose power
    // ramps up by one unit per block gives block b the power (b + 1.5) / 2, so the median (index 47)
    // and the 95th percentile (index 90) are known.
    auto engine = ringfx::makeEngine();
    ringfx::feedMono (engine.get(), 48000, [] (uint64_t i)
                      {
        const double blocks = i < 2400 ? 0.0 : static_cast<double>(i - 2400) / 480.0;
        // Power goes with the square of the amplitude, hence the root. Within block b the factor
        // runs from b + 1 to b + 2, which averages b + 1.5.
        return ringfx::sine(1000.0, 48000.0, i, std::sqrt(1.0 + blocks)); });
    const Readings r = readBands (engine.get(), 48000);
    // The halves and the filter gain are common to both blocks and cancel, leaving 91.5 / 48.5,
    // about 2.76 dB.
    EXPECT_NEAR (r.band[3].transientDb, 10.0 * std::log10 (91.5 / 48.5), 0.02);
}

TEST (BandDynamics, TopBandAt44100HasOnlyItsHighPass)
{
    // 21 kHz lies above a 20 kHz low-pass but 20 kHz is not below 0.45 x 44100, so none is applied.
    auto engine = ringfx::makeEngine (44100.0f);
    ringfx::feedMono (engine.get(), 44100, [] (uint64_t i)
                      { return ringfx::sine (21000.0, 44100.0, i); });
    const Readings r = readBands (engine.get(), 44100);
    // Leaving the low-pass out of the expected gain is what the test rests on: a 20 kHz section
    // would lower this tone by about a further 12 dB. At 48 kHz the limit is 21600 Hz, so there
    // the section would be allowed.
    const double gain2 = butterworthGain2 (21000.0, 10000.0, 44100.0, true);
    EXPECT_NEAR (r.band[6].midDb, 10.0 * std::log10 (0.5 * gain2), 0.05);
}

TEST (BandDynamics, ClickTrainReachesTheCap)
{
    auto engine = ringfx::makeEngine();
    ringfx::feedMono (engine.get(), 96000, [] (uint64_t i)
                      { return i % 4800 == 0 ? 1.0f : 0.0f; });
    // A click falls in one 480-frame block out of ten, so 9 of the 95 blocks hold one. That is
    // enough to put the 95th percentile on a click while the median block is close to silent, and
    // the ratio runs into the 40 dB limit.
    const Readings second = readBands (engine.get(), 48000);
    for (int b = 0; b < 7; ++b) EXPECT_EQ (second.band[b].transientDb, 40.0f) << "band " << b;

    // 1024 frames hold one 10 ms block after the warm-up, fewer than the 8 needed for a reading.
    const Readings shortWindow = readBands (engine.get(), 1024);
    for (int b = 0; b < 7; ++b) EXPECT_EQ (shortWindow.band[b].transientDb, 0.0f) << "band " << b;
}

} // namespace
