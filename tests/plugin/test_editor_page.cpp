// Showing the page and holding events until it has loaded.
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/EditorShowTiming.h"
#include <gtest/gtest.h>

namespace
{
// Runs a script of page loads and reports when the page was shown (ms after opening).
std::uint32_t shownAfter (std::uint32_t openedAt, std::vector<std::uint32_t> loadsAt)
{
    kestrine::EditorShowTiming timing (openedAt);
    size_t nextLoad = 0;
    for (std::uint32_t t = 0; t <= 10000; ++t)
    {
        const std::uint32_t now = openedAt + t;
        // Loads are delivered before the question whether to show, so one that finishes in the
        // very millisecond a wait would end still restarts that wait. The loop lets several loads
        // share a millisecond.
        while (nextLoad < loadsAt.size() && loadsAt[nextLoad] == t)
        {
            timing.loadFinished (now);
            ++nextLoad;
        }
        if (timing.showIfDue (now))
        {
            EXPECT_TRUE (timing.isShown());
            EXPECT_FALSE (timing.showIfDue (now + 1)); // once only
            return t;
        }
    }
    return 0xffffffffu;
}

TEST (EditorShowTiming, ShownAfterTheLastLoadSettledOrAtTheDeadline)
{
    std::vector<std::uint32_t> everyHundredMs;
    for (std::uint32_t t = 100; t < 10000; t += 100)
        everyHundredMs.push_back (t);

    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> loads;
        std::uint32_t shownAt;
    };
    // The page shows 120 ms after the latest load, but no later than 2500 ms after opening. A load
    // at 400 gives 520; one at 2450 would give 2570, so the deadline wins. Loads 100 ms apart
    // never leave a gap of 120.
    const Case cases[] = {
        { "no load ever finishes", {}, 2500 },
        { "one load", { 300 }, 420 },
        { "a second load restarts the wait", { 300, 400 }, 520 },
        { "a page that keeps loading still shows at the deadline", everyHundredMs, 2500 },
        { "a load just before the deadline", { 2450 }, 2500 },
        { "a load after the deadline changes nothing", { 2600 }, 2500 },
        { "a load at the opening instant", { 0 }, 120 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (shownAfter (1000, c.loads), c.shownAt) << c.what;
        // Opening at 0xFFFFFF00 makes the counter wrap after 256 ms, so most of these waits span
        // the wrap and hold only with unsigned differences.
        EXPECT_EQ (shownAfter (0xFFFFFF00u, c.loads), c.shownAt) << c.what << ", counter wrapping";
    }
}

TEST (EditorShowTiming, TimeLeftIsTheNearerOfTheTwoWaits)
{
    kestrine::EditorShowTiming timing (0);
    EXPECT_EQ (timing.msUntilShow (0), 2500u);
    EXPECT_EQ (timing.msUntilShow (1000), 1500u);
    timing.loadFinished (1000);
    EXPECT_EQ (timing.msUntilShow (1000), 120u);
    timing.loadFinished (2450);
    EXPECT_EQ (timing.msUntilShow (2450), 50u);
    // Long past the deadline the answer stays at zero; a plain unsigned subtraction would wrap to
    // a huge wait here.
    EXPECT_EQ (timing.msUntilShow (9000), 0u);
    EXPECT_TRUE (timing.showIfDue (9000));
    timing.loadFinished (9100); // ignored once shown
    EXPECT_EQ (timing.msUntilShow (9100), 0u);
}

struct Sent
{
    juce::String id;
    int value;
};

TEST (PageEventGate, HoldsEventsUntilThePageHasLoaded)
{
    std::vector<Sent> sent;
    kestrine::PageEventGate gate;
    gate.setForward ([&] (const juce::Identifier& id, const juce::var& v)
                     { sent.push_back ({ id.toString(), (int) v }); });

    // The numbers identify the copies. A newer meters frame replaces the held one and moves to the
    // end, while the line events are all kept, so the queue finishes as 10, spectrum, 11, meters
    // 3.
    gate.emit ("kestrineMeters", 1);
    gate.emit ("quorClaudeCode", 10);
    gate.emit ("kestrineMeters", 2);
    gate.emit ("kestrineSpectrum", 100);
    gate.emit ("quorClaudeCode", 11);
    gate.emit ("kestrineMeters", 3);
    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (gate.heldCount(), 4u); // newest meters and spectrum, both lines

    gate.open();
    ASSERT_EQ (sent.size(), 4u);
    // Held events leave in the order their newest copies came.
    EXPECT_EQ (sent[0].id, "quorClaudeCode");
    EXPECT_EQ (sent[0].value, 10);
    EXPECT_EQ (sent[1].id, "kestrineSpectrum");
    EXPECT_EQ (sent[2].id, "quorClaudeCode");
    EXPECT_EQ (sent[2].value, 11);
    EXPECT_EQ (sent[3].id, "kestrineMeters");
    EXPECT_EQ (sent[3].value, 3);
    EXPECT_EQ (gate.heldCount(), 0u);

    // Once open, the gate passes events straight through and no longer merges them, so both frames
    // arrive.
    gate.emit ("kestrineMeters", 4);
    gate.emit ("kestrineMeters", 5);
    ASSERT_EQ (sent.size(), 6u);
    EXPECT_EQ (sent[5].value, 5);

    gate.open(); // a later page load sends nothing twice
    EXPECT_EQ (sent.size(), 6u);
}

TEST (PageEventGate, HeldEventsAreBounded)
{
    std::vector<Sent> sent;
    kestrine::PageEventGate gate;
    gate.setForward ([&] (const juce::Identifier& id, const juce::var& v)
                     { sent.push_back ({ id.toString(), (int) v }); });

    gate.emit ("kestrineMeters", -1);
    for (int i = 0; i < (int) kestrine::PageEventGate::maxHeld + 50; ++i)
        gate.emit ("quorClaudeCode", i);
    EXPECT_EQ (gate.heldCount(), kestrine::PageEventGate::maxHeld);

    gate.open();
    ASSERT_EQ (sent.size(), kestrine::PageEventGate::maxHeld);
    EXPECT_EQ (sent.front().id, "kestrineMeters"); // the frame survives; the oldest lines went
    EXPECT_EQ (sent[1].value, 51);
    EXPECT_EQ (sent.back().value, (int) kestrine::PageEventGate::maxHeld + 49);
}
} // namespace
