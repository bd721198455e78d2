#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/FramePacer.h"
#include <gtest/gtest.h>

namespace
{
const juce::Identifier meters { "kestrineMeters" };
const juce::Identifier spectrum { "kestrineSpectrum" };

TEST (FramePacer, OneFrameOfEachKindOnItsWay)
{
    kestrine::FramePacer pacer;
    EXPECT_TRUE (pacer.begin (meters, 0));
    EXPECT_TRUE (pacer.begin (spectrum, 0)); // kinds do not hold each other up
    EXPECT_FALSE (pacer.begin (meters, 33));
    EXPECT_FALSE (pacer.begin (meters, 66));
    EXPECT_EQ (pacer.dropped(), 2);

    pacer.finished (meters);
    EXPECT_TRUE (pacer.begin (meters, 100));
    EXPECT_FALSE (pacer.begin (spectrum, 100));
}

TEST (FramePacer, AnAnswerThatNeverComesHoldsNothingUpForLong)
{
    kestrine::FramePacer pacer;
    const std::uint32_t start = 0xffffff00u; // across the millisecond counter's wrap
    EXPECT_TRUE (pacer.begin (meters, start));
    EXPECT_FALSE (pacer.begin (meters, start + kestrine::FramePacer::staleAfterMs - 1));
    EXPECT_TRUE (pacer.begin (meters, start + kestrine::FramePacer::staleAfterMs));
    EXPECT_FALSE (pacer.begin (meters, start + kestrine::FramePacer::staleAfterMs + 1));
}

// Asking whether a frame would go changes nothing: the answer matches the next begin.
TEST (FramePacer, WouldAcceptForetellsBeginWithoutCounting)
{
    kestrine::FramePacer pacer;
    const auto stale = kestrine::FramePacer::staleAfterMs;
    struct Step
    {
        const char* what;
        std::uint32_t at;
        bool finishFirst;
    };
    for (const auto& step : { Step { "first frame", 0, false }, Step { "previous still on its way", 33, false },
                              Step { "previous stale", stale, false }, Step { "on its way again", stale + 33, false },
                              Step { "page took it", stale + 66, true } })
    {
        SCOPED_TRACE (step.what);
        if (step.finishFirst)
            pacer.finished (meters);
        const auto dropped = pacer.dropped();
        const bool foretold = pacer.wouldAccept (meters, step.at);
        EXPECT_EQ (pacer.wouldAccept (meters, step.at), foretold);
        EXPECT_EQ (pacer.dropped(), dropped);
        EXPECT_EQ (pacer.begin (meters, step.at), foretold);
    }
}

// Before the page has loaded a held frame can still be replaced by a newer one, so no frame
// counts as reaching the page; afterwards the editor's own answer does.
TEST (PageEventGate, FramesReachThePageOnlyOnceItIsReadyAndTheEditorWouldPassThem)
{
    kestrine::PageEventGate gate;
    bool editorWouldPass = true;
    gate.setForward ([] (const juce::Identifier&, const juce::var&) {}, [] (const juce::Identifier&, std::string_view) {});
    gate.setWillDeliver ([&] (const juce::Identifier&)
                         { return editorWouldPass; });
    EXPECT_FALSE (gate.frameWillReachPage (spectrum));
    gate.open();
    EXPECT_TRUE (gate.frameWillReachPage (spectrum));
    editorWouldPass = false;
    EXPECT_FALSE (gate.frameWillReachPage (spectrum));
}
}
