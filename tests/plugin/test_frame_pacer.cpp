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
}
