// Capture requests as data and the capture's steps: limits on outside values, bar ranges,
// the one-minute wait, Live stopping early, and ids that must stay inside their folder.
#include "AssistantTestSupport.h"
#include "assistant/CaptureRequest.h"
#include "assistant/CaptureSession.h"
#include "assistant/RequestFolder.h"
#include <gtest/gtest.h>
#include <limits>

namespace
{
using kestrine::CaptureRequest;
using kestrine::CaptureSession;

// Runs as a namespace-scope initialiser, so the redirected HOME is in place before the first test
// asks for a user path. Nothing reads the value; it exists only to force the call.
const bool privateHome = kestrine::test::usePrivateHome();

// A refused value is recorded with EXPECT_TRUE rather than ASSERT_TRUE, because a gtest ASSERT
// cannot be used in a function that returns a value. The stem plays the part of the request's file
// name without its ending, which serves as the id when the value carries none.
CaptureRequest parsed (const juce::var& value, const juce::String& stem = "file")
{
    CaptureRequest r;
    EXPECT_TRUE (CaptureRequest::parse (value, stem, r));
    return r;
}

// The raw pointer becomes a reference-counted juce::var on return, so the object is freed with the
// last var holding it.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& p : properties)
        o->setProperty (p.first, p.second);
    return o;
}

// Durations are held to 2000 to 120000 ms, infinities included, while a missing or NaN value gives
// 10000. The text rounds the milliseconds a second time: 7.4999 s becomes 7500 ms, and that 7.5 s
// is then shown as 8 s.
TEST (Request, TimeModeDurations)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        juce::var seconds;
        int ms;
        const char* source;
    } cases[] = {
        { 0.4, 2000, "Veltrane: 2 s of what was playing" },
        { 500, 120000, "Veltrane: 120 s of what was playing" },
        { {}, 10000, "Veltrane: 10 s of what was playing" },   // missing
        { 2.0625, 2063, "Veltrane: 2 s of what was playing" }, // halves away from zero
        { 7.4999, 7500, "Veltrane: 8 s of what was playing" },
        { 1e300, 120000, "Veltrane: 120 s of what was playing" },
        { -1e300, 2000, "Veltrane: 2 s of what was playing" },
        { inf, 120000, "Veltrane: 120 s of what was playing" },
        { -inf, 2000, "Veltrane: 2 s of what was playing" },
        { std::numeric_limits<double>::quiet_NaN(), 10000, "Veltrane: 10 s of what was playing" },
    };
    for (const auto& c : cases)
    {
        // A void entry stands for an absent key, so the object is built without "seconds" instead
        // of carrying an empty value.
        const auto r = c.seconds.isVoid() ? parsed (object ({})) : parsed (object ({ { "seconds", c.seconds } }));
        EXPECT_FALSE (r.barMode);
        EXPECT_EQ (r.durationMs, c.ms) << c.seconds.toString();
        EXPECT_EQ (r.sourceText(), c.source) << c.seconds.toString();
    }
}

// A range starts at (from - 1) bars and ends at to bars, counted in quarter notes. In 6/8 a bar
// holds 6 * 4 / 8 = 3 quarters, so bars 2 to 3 run from 3 to 9. Bar numbers are held to 1 to
// 1000000, which is why 1e300 in 4/4 ends at 4.0e6.
TEST (Request, BarRanges)
{
    const struct
    {
        juce::var from, to;
        int num, den;
        double start, end;
        int shownFrom, shownTo;
    } cases[] = {
        { 2, 3, 4, 4, 4.0, 12.0, 2, 3 },
        { 2, 3, 6, 8, 3.0, 9.0, 2, 3 },
        { 0, 0, 4, 4, 0.0, 4.0, 1, 1 },   // bar 1
        { 5, 2, 4, 4, 16.0, 20.0, 5, 5 }, // the single bar "fromBar"
        { 1, 1, 0, 0, 0.0, 4.0, 1, 1 },   // a signature below 1 counts as 1/1
        { 3, 1e300, 4, 4, 8.0, 4.0e6, 3, 1000000 },
        { -1e300, std::numeric_limits<double>::infinity(), 3, 4, 0.0, 3.0e6, 1, 1000000 },
        { 2.9, 3.9, 4, 4, 4.0, 12.0, 2, 3 }, // truncated like any integer read from JSON
    };
    for (const auto& c : cases)
    {
        // "seconds" is sent along on purpose: with both bar keys present it must not turn the
        // request into a time request.
        const auto r = parsed (object ({ { "fromBar", c.from }, { "toBar", c.to }, { "seconds", 30 } }));
        ASSERT_TRUE (r.barMode);
        EXPECT_EQ (r.fromBar, c.shownFrom);
        EXPECT_EQ (r.toBar, c.shownTo);
        double start = 0, end = 0;
        CaptureRequest::barRange (r.fromBar, r.toBar, c.num, c.den, start, end);
        EXPECT_DOUBLE_EQ (start, c.start) << c.from.toString() << "-" << c.to.toString();
        EXPECT_DOUBLE_EQ (end, c.end) << c.from.toString() << "-" << c.to.toString();
    }

    // One of the two keys alone is a time request.
    EXPECT_FALSE (parsed (object ({ { "fromBar", 2 } })).barMode);
}

// Ids are trimmed, lose slashes, backslashes and colons, and fall back to the stem when missing or
// empty. Dots and tildes stay, so "../../etc/passwd" turns into the single file name
// "....etcpasswd" instead of a path.
TEST (Request, IdsNamesAndTargets)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("requests");
    const struct
    {
        juce::var id;
        const char* stem;
        const char* expected;
    } cases[] = {
        { "r1", "file", "r1" },
        { "  r2  ", "file", "r2" },
        { {}, "from-file", "from-file" },
        { "", "from-file", "from-file" },
        { "../../etc/passwd", "x", "....etcpasswd" },
        { "~root", "x", "~root" }, // kept: the client waits for "~root.done.json"
        { "~/secret", "x", "~secret" },
        { "~", "x", "~" },
        { {}, "~stem", "~stem" },
        { "a\\b:c", "x", "abc" },
    };
    for (const auto& c : cases)
    {
        auto* o = new juce::DynamicObject();
        if (! c.id.isVoid())
            o->setProperty ("id", c.id);
        const auto r = parsed (juce::var (o), c.stem);
        EXPECT_EQ (r.id, c.expected);
        // Both kinds of ending are tried because the answer and the claim are each named after the
        // id, and each has to land directly in the folder.
        for (const auto* ending : { ".done.json", ".claimed-4242-3" })
        {
            const auto file = kestrine::requests::childInside (folder, r.id + ending);
            EXPECT_EQ (file.getParentDirectory(), folder) << r.id;
            EXPECT_EQ (file.getFileName(), r.id + ending);
        }
    }

    CaptureRequest r;
    EXPECT_FALSE (CaptureRequest::parse (object ({ { "id", "/\\:" } }), "", r)); // nothing usable left
    // A value that is not an object is refused even though the stem "x" would do as an id.
    EXPECT_FALSE (CaptureRequest::parse (juce::var ("text"), "x", r));
    EXPECT_FALSE (CaptureRequest::parse (juce::var(), "x", r));

    const auto long_ = parsed (object ({ { "id", juce::String::repeatedString ("x", 300) } }));
    EXPECT_LE (long_.id.length(), 128);

    const auto named = parsed (object ({ { "name", "  ~/Mix  " }, { "target", " Bass " } }));
    EXPECT_EQ (named.name, "~/Mix"); // the snapshot store keeps the separator out of its file name
    EXPECT_EQ (named.target, "Bass");
}

//==============================================================================
struct Steps : ::testing::Test
{
    // The session is stepped directly, without a processor or publisher, so each test chooses the
    // transport, the position and the time of every tick.
    CaptureSession session;
    // 4097 bins are those of an 8192-point transform, 8192 / 2 + 1, which the snapshot later
    // reports as its block.
    std::vector<float> spectrum = std::vector<float> (4097, -20.0f);
    QuorMeters meters {};

    CaptureSession::Outcome step (bool playing, double ppq, juce::uint32 now)
    {
        return session.step (playing, ppq, now, spectrum, spectrum, spectrum, meters);
    }

    void beginBars (int from, int to, juce::uint32 now, int num = 4, int den = 4)
    {
        CaptureRequest r;
        r.id = "bars";
        r.barMode = true;
        r.fromBar = from;
        r.toBar = to;
        session.begin (r, "Name", {}, now, spectrum.size(), num, den);
    }
};

// The claim lies 256 ms before the 32-bit counter wraps, so claim + 30000 is stored as 29744.
// Elapsed time has to be taken by unsigned subtraction, which still gives 30000. The wait lasts
// through exactly 60000 ms and fails at 60001.
TEST_F (Steps, WaitingGivesUpAfterAMinuteCountedFromTheClaim)
{
    const juce::uint32 claim = 0xffffff00u; // the counter wraps during the wait
    beginBars (3, 4, claim);
    ASSERT_EQ (session.state, CaptureSession::waiting);

    EXPECT_FALSE (step (false, 0.0, claim + 30000).finished);
    EXPECT_FALSE (step (true, 100.0, claim + 60000).finished); // playing, but past the range
    const auto outcome = step (false, 0.0, claim + 60001);
    EXPECT_TRUE (outcome.finished);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.error, "Live did not play the range within a minute.");
}

// Bar 1 in 4/4 spans 0 to 4 quarter notes, and capturing may begin up to 0.05 of a quarter early.
// The tick that starts it is also the first one added. Progress follows the position alone: 2 of 4
// quarters is 0.5, whatever time is passed.
TEST_F (Steps, RangeStartsJustBeforeItsFirstBeatAndEndsAtItsLast)
{
    beginBars (1, 1, 1000);
    EXPECT_FALSE (step (true, -0.06, 1250).finished);
    EXPECT_EQ (session.state, CaptureSession::waiting);
    EXPECT_FALSE (step (true, -0.05, 1500).finished);
    EXPECT_EQ (session.state, CaptureSession::capturing);
    EXPECT_EQ (session.captureStartMs, 1500u);
    EXPECT_EQ (session.ticks(), 1);
    EXPECT_NEAR (session.progress (2.0, 0), 0.5, 1e-12);

    const auto outcome = step (true, 4.0, 1750);
    EXPECT_TRUE (outcome.finished);
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (session.ticks(), 1); // the tick at the end is not added
}

// The state is set by hand because the step that enters capturing also adds a tick, so a bar
// capture with no ticks is not reached by stepping into its range.
TEST_F (Steps, LiveStoppingBeforeAnyTickFails)
{
    beginBars (1, 2, 0);
    session.state = CaptureSession::capturing; // as if the range had just been reached
    const auto outcome = step (false, 1.0, 250);
    EXPECT_TRUE (outcome.finished);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.error, "Live stopped before anything was captured.");
}

// With ticks 250 ms apart, 2000 ms are reached on the eighth. Unlike a bar range, whose closing
// tick is left out, a time capture includes the tick that finishes it: the expected mean divides
// by eight.
TEST_F (Steps, TimeModeIgnoresTheTransportAndAveragesPower)
{
    CaptureRequest r;
    r.id = "t";
    r.durationMs = 2000;
    session.begin (r, "T", {}, 10000, spectrum.size(), 4, 4);
    meters.lufsS = -20.0f;
    meters.corr = 0.5f;

    int ticks = 0;
    CaptureSession::Outcome outcome;
    for (juce::uint32 now = 10250; ! outcome.finished; now += 250, ++ticks)
    {
        // Even ticks have power 0.1 and odd ones 1e-14, four of each. The mean power is about
        // 0.05, or -13 dB, whereas averaging the decibel values would give -75.
        spectrum.assign (spectrum.size(), ticks % 2 == 0 ? -10.0f : -140.0f);
        outcome = step (false, 0.0, now);
        if (! outcome.finished)
            EXPECT_NEAR (session.progress (0.0, now), (now - 10000) / 2000.0, 1e-12);
    }
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (ticks, 8);

    // This record reaches only makeSnapshot. The snapshot's rms comes from it, while short-term
    // loudness and correlation come from the meters passed to the steps.
    QuorMeters now {};
    now.lufsI = -18.0f;
    now.rmsL = 0.1f;
    now.rmsR = 0.2f;
    const auto s = session.makeSnapshot (48000.0, now, "2024-01-01T00:00:00.000Z");
    EXPECT_EQ (s.name, "T");
    EXPECT_EQ (s.block, 8192);
    EXPECT_EQ (s.spectrum.size(), 4097u);
    EXPECT_NEAR (s.spectrum[100], 10.0 * std::log10 ((4 * 0.1 + 4 * 1e-14) / 8 + 1e-14), 1e-4); // mean power
    EXPECT_NEAR (s.lufsS, -20.0, 1e-4);
    EXPECT_NEAR (s.correlation, 0.5, 1e-6);
    // No audio was followed, so the running -18 of the meters is not the capture's loudness.
    EXPECT_EQ (s.lufsI, -100.0f);
    EXPECT_EQ (s.truePeak, 0.0f);
    EXPECT_EQ (s.rms, 0.2f);
    EXPECT_EQ (s.source, "Veltrane: 2 s of what was playing");
}
} // namespace
