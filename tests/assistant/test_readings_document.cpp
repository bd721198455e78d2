// The readings document's rules on their own: level and band rules, averaging, the span since
// the previous tick, transport, meters, key and the order of every key.
#include "AssistantTestSupport.h"
#include "assistant/ReadingsDocument.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
using namespace kestrine::readings;
using kestrine::test::at;

// Calls the functions of the readings document directly and compares their results with numbers
// worked out by hand. The level, band, averaging and span rules come first, then the transport,
// meters and key objects, and last a whole document built from one Inputs. Object tests read
// members back with at and compare key lists from keysOf, so a renamed, added or reordered key
// fails. The private home is set during static initialisation, before a test body runs.
const bool privateHome = kestrine::test::usePrivateHome();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Keeps the order in which the object stores its properties; StringArray equality checks order
// too. A var that holds no object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

TEST (LevelRule, Table)
{
    // Amplitudes convert as 20 * log10, with a floor of -140 dB: 1e-9 would come to -180 and is
    // raised to it. Infinity lands on the floor as well, so it reads as silence and not as a loud
    // level.
    const struct
    {
        double linear, db;
    } cases[] = {
        { 1.0, 0.0 },
        { 0.1, -20.0 },
        { 2.0, 6.0206 },
        { 0.0, -140.0 },
        { 1e-9, -140.0 },
        { -0.5, -140.0 },
        { nan, -140.0 },
        { inf, -140.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (levelDb (c.linear), c.db, 1e-4) << c.linear;
}

TEST (BandRule, SumsPowersOverAHalfOpenRange)
{
    // At 8192 Hz each bin is 1 Hz wide.
    std::vector<float> spectrum (4097, -140.0f);
    // Bin index equals frequency in Hz here. Bin 20, at 0 dB, sits just on the upper edge of the
    // first range.
    spectrum[10] = -20.0f;
    spectrum[11] = -20.0f;
    spectrum[20] = 0.0f;

    // Bins 10 to 19 hold 0.01 twice plus eight floors of 1e-14, about -16.99 dB. Counting bin 20
    // would lift the sum to 1.02, about 0.09 dB.
    EXPECT_NEAR (bandLevel (spectrum, 8192.0, 10.0, 20.0, 1), 10.0 * std::log10 (0.02 + 8 * 1e-14), 1e-4);
    EXPECT_NEAR (bandLevel (spectrum, 8192.0, 20.0, 21.0, 1), 0.0, 1e-6); // lo included
    EXPECT_NEAR (bandLevel (spectrum, 8192.0, 11.0, 12.0, 1), -20.0, 1e-4);
    EXPECT_EQ (bandLevel (spectrum, 8192.0, 10.0, 20.0, 0), -140.0f);     // no tick this second
    EXPECT_EQ (bandLevel ({}, 8192.0, 10.0, 20.0, 3), -140.0f);           // empty spectrum
    EXPECT_EQ (bandLevel (spectrum, 8192.0, 5000.0, 6000.0, 1), -140.0f); // past the last bin
}

TEST (Averaging, MeanPowerPerBin)
{
    std::vector<float> out;
    // The input is power summed over the ticks: 0.02 / 2 = 0.01 is -20 dB.
    averageSpectrum ({ 0.02, 0.0, 2.0 }, 2, out);
    ASSERT_EQ (out.size(), 3u);
    EXPECT_NEAR (out[0], -20.0, 1e-4);
    EXPECT_NEAR (out[1], -140.0, 1e-3);
    EXPECT_NEAR (out[2], 0.0, 1e-4);

    // With no ticks there is nothing to divide by, so the bins get the floor whatever their sums.
    // The reused vector must also shrink from three values to two.
    averageSpectrum ({ 0.5, 0.5 }, 0, out);
    EXPECT_EQ (out, (std::vector<float> { -140.0f, -140.0f }));
}

TEST (Span, PositionsAreTakenModuloTheWholeRing)
{
    // Spans are in samples, so the two second limit is 96000. The ring has 524288 positions: 288
    // remain after 524000, and 288 + 11712 = 12000. The last row is one step back, which modulo
    // the ring is 524287, over the limit, so it falls to the quarter second.
    const struct
    {
        std::int64_t last;
        std::uint64_t now;
        std::uint64_t span;
    } cases[] = {
        { -1, 5000, 12000 }, // first tick: a quarter second
        { 0, 0, 0 },         // no audio since
        { 1000, 13000, 12000 },
        { 524000, 11712, 12000 },  // across the ring's end
        { 262000, 274000, 12000 }, // across the scope capacity, which is no wrap
        { 0, 96000, 96000 },       // two seconds exactly
        { 0, 96001, 12000 },       // a longer pause: the last quarter second
        { 100000, 99999, 12000 },  // a full ring later cannot be told from a long pause
    };
    for (const auto& c : cases)
        EXPECT_EQ (spanSince (c.last, c.now, 48000.0), c.span) << c.last << " -> " << c.now;
}

TEST (Transport, BarFromThePositionAndRaisedSignature)
{
    // A bar lasts num * 4 / den quarter notes, and its number is the floor of ppq over that
    // length, plus 1. In 6/8 that is 3 quarters, so 4.5 / 3 = 1.5 gives bar 2. At -1.0 in 4/4 the
    // floor of -0.25 is -1, hence bar 0; truncating would give 1.
    const struct
    {
        double ppq;
        int num, den;
        juce::int64 bar;
        int shownNum, shownDen;
    } cases[] = {
        { 0.0, 4, 4, 1, 4, 4 },
        { 3.99, 4, 4, 1, 4, 4 },
        { 4.0, 4, 4, 2, 4, 4 },
        { 4.5, 6, 8, 2, 6, 8 },
        { 9.0, 6, 8, 4, 6, 8 },
        { 5.0, 0, 0, 2, 1, 1 },
        { -1.0, 4, 4, 0, 4, 4 },
    };
    for (const auto& c : cases)
    {
        Transport t;
        t.ppq = c.ppq;
        t.sigNum = c.num;
        t.sigDen = c.den;
        const auto object = transportObject (t);
        EXPECT_EQ ((juce::int64) at (object, "bar"), c.bar) << c.ppq;
        EXPECT_EQ ((int) at (object, "sigNum"), c.shownNum);
        EXPECT_EQ ((int) at (object, "sigDen"), c.shownDen);
    }
    EXPECT_EQ (keysOf (transportObject ({})), juce::StringArray ({ "playing", "bpm", "ppq", "bar", "sigNum", "sigDen" }));
}

TEST (Meters, ReplacementsAndCrest)
{
    QuorMeters m {};
    m.rmsL = 0.1f;
    m.rmsR = 0.05f;
    m.peakL = 0.2f;
    m.peakR = 0.4f;
    m.lufsM = -100.0f;
    // JSON has no NaN or infinity, so these need finite replacements: -140 for levels and
    // loudness, 0 for correlation and loudness range.
    m.lufsS = std::numeric_limits<float>::quiet_NaN();
    m.lra = std::numeric_limits<float>::infinity();
    m.corr = std::numeric_limits<float>::quiet_NaN();
    m.harshLevel[0] = std::numeric_limits<float>::quiet_NaN();
    const auto object = metersObject (m);

    EXPECT_EQ (keysOf (object), juce::StringArray ({ "rmsDb", "peakDb", "truePeakDb", "maxTruePeakDb", "clips",
                                                     "correlation", "crestDb", "lufs", "harsh" }));
    // The ratio of 4, about 12.04 dB, matches the larger peak over the larger RMS, 0.4 / 0.1. The
    // channels on their own would give 2 and 8.
    EXPECT_NEAR ((double) at (object, "crestDb"), 20.0 * std::log10 (4.0), 1e-5);
    EXPECT_EQ ((double) at (object, "correlation"), 0.0);
    EXPECT_EQ ((double) at (at (object, "lufs"), "momentary"), -100.0); // the meter's own "none"
    EXPECT_EQ ((double) at (at (object, "lufs"), "short"), -140.0);
    EXPECT_EQ ((double) at (at (object, "lufs"), "range"), 0.0);
    EXPECT_EQ ((double) at (at (object, "harsh"), "level3k"), -140.0);
    EXPECT_EQ ((double) at (at (object, "truePeakDb"), "l"), -140.0);

    // The groups' own members, in the document's order.
    const std::pair<const char*, juce::StringArray> groups[] = {
        { "rmsDb", { "l", "r" } },
        { "peakDb", { "l", "r" } },
        { "truePeakDb", { "l", "r" } },
        { "lufs", { "momentary", "short", "integrated", "range", "maxMomentary", "maxShort" } },
        { "harsh", { "crest3k", "crest7k", "level3k", "level7k" } },
    };
    for (const auto& [group, members] : groups)
        EXPECT_EQ (keysOf (at (object, group)), members) << group;
    EXPECT_NEAR ((double) at (at (object, "rmsDb"), "r"), 20.0 * std::log10 (0.05), 1e-5);

    // The peaks stay at 0.2 and 0.4, so the crest would divide by zero; without RMS it is 0.
    m.rmsL = m.rmsR = 0.0f;
    EXPECT_EQ ((double) at (metersObject (m), "crestDb"), 0.0);
}

TEST (Key, OnlyAfterTwoSecondsHeard)
{
    std::array<float, 12> chroma {};
    chroma[0] = chroma[4] = chroma[7] = 2.0f; // C, E and G, not yet normalised

    // Too short for an estimate, but the chroma is given, divided by its sum: 2 / 6 = 1/3.
    const auto early = keyObject (chroma, 1.75);
    EXPECT_EQ (keysOf (early), juce::StringArray ({ "heardSeconds", "chroma" }));
    EXPECT_NEAR ((double) at (early, "chroma")[0], 1.0 / 3.0, 1e-6);

    // The limit itself counts, so exactly 2.0 seconds is enough.
    const auto late = keyObject (chroma, 2.0);
    EXPECT_EQ (keysOf (late), juce::StringArray ({ "key", "minor", "name", "runnerUp", "correlation", "margin",
                                                   "heardSeconds", "chroma" }));
    EXPECT_EQ (at (late, "name").toString(), "C major");

    std::array<float, 12> aMinor {};
    // Index 0 is C, so A, C and E are 9, 0 and 4, and the root comes back as key 9.
    aMinor[9] = aMinor[0] = aMinor[4] = 1.0f;
    const auto minor = keyObject (aMinor, 5.0);
    EXPECT_EQ (at (minor, "name").toString(), "A minor");
    EXPECT_EQ ((int) at (minor, "key"), 9);
    EXPECT_TRUE ((bool) at (minor, "minor"));

    // Silence: no estimate however long it was heard.
    EXPECT_FALSE (keyObject ({}, 10.0).hasProperty ("key"));
}

TEST (Document, KeysInOrderAndWholeArrays)
{
    // At 48 kHz these bins are 5.859375 Hz apart, which puts 1500 Hz exactly on bin 256, left out
    // by the half-open range.
    std::vector<float> flat (4097, -60.0f);
    Inputs in;
    in.id = "42-1";
    in.instance = "Bass";
    in.sampleRate = 48000.0;
    // The inputs hold pointers, so flat has to outlive both calls to build.
    in.mid = in.left = in.right = in.side = &flat;
    in.ticks = 4;
    in.capture.state = 2;
    in.capture.name = "Chorus";
    in.capture.progress = 1.7;
    const auto doc = build (in);

    EXPECT_EQ (keysOf (doc), juce::StringArray ({ "format", "version", "id", "instance", "updated", "sampleRate",
                                                  "transport", "meters", "bands", "thirds", "trouble", "dynamics",
                                                  "capture", "key" }));
    EXPECT_EQ ((int) at (doc, "format"), 1);
    EXPECT_EQ (at (doc, "version").toString(), "0.17.0");
    EXPECT_EQ (at (doc, "bands").size(), 7);
    EXPECT_EQ (keysOf (at (doc, "bands")[0]), juce::StringArray ({ "name", "lo", "hi", "db" }));
    EXPECT_EQ (at (at (doc, "bands")[1], "name").toString(), "kick-bass");
    EXPECT_EQ (at (doc, "thirds").size(), 31);
    EXPECT_EQ (keysOf (at (doc, "thirds")[0]), juce::StringArray ({ "hz", "db", "l", "r", "s" }));
    EXPECT_EQ (at (doc, "trouble").size(), 5);
    EXPECT_EQ ((double) at (at (doc, "trouble")[3], "hz"), 4000.0);
    // Without hasDynamics the key is still there, holding an empty array.
    EXPECT_EQ (at (doc, "dynamics").size(), 0);
    EXPECT_EQ (keysOf (at (doc, "capture")), juce::StringArray ({ "state", "name", "progress" }));
    EXPECT_EQ (at (at (doc, "capture"), "state").toString(), "capturing");
    EXPECT_EQ ((double) at (at (doc, "capture"), "progress"), 1.0);

    // 400-1500 Hz at 48 kHz holds bins 69 to 255: 187 bins at -60 dB.
    EXPECT_NEAR ((double) at (at (doc, "bands")[3], "db"), -60.0 + 10.0 * std::log10 (187.0), 1e-3);

    in.hasDynamics = true;
    // Three unusable values and a good one. A NaN correlation becomes 1 here, whereas the meters
    // show 0.
    in.dynamics[2] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -30.0f };
    // Chorus stays in the inputs, so the empty name below comes from the idle state alone.
    in.capture.state = 0;
    const auto withDynamics = build (in);
    const auto lowMid = at (withDynamics, "dynamics")[2];
    EXPECT_EQ (keysOf (lowMid), juce::StringArray ({ "name", "transientDb", "correlation", "midDb", "sideDb" }));
    EXPECT_EQ (at (lowMid, "name").toString(), "low-mid");
    EXPECT_EQ ((double) at (lowMid, "transientDb"), 0.0);
    EXPECT_EQ ((double) at (lowMid, "correlation"), 1.0);
    EXPECT_EQ ((double) at (lowMid, "midDb"), -140.0);
    EXPECT_EQ ((double) at (lowMid, "sideDb"), -30.0);
    EXPECT_EQ (at (at (withDynamics, "capture"), "name").toString(), ""); // idle shows no name
}
} // namespace
