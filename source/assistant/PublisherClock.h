#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace kestrine
{
// The two clocks the readings publisher reads: wall-clock time for "updated" stamps and file
// ages, and JUCE's millisecond counter for capture durations. Tests replace them.
struct PublisherClock
{
    std::function<juce::int64()> wallMillis;     // milliseconds since 1970-01-01 UTC
    std::function<juce::uint32()> counterMillis; // juce::Time::getMillisecondCounter

    static PublisherClock system()
    {
        return { []
                 { return juce::Time::currentTimeMillis(); },
                 []
                 { return juce::Time::getMillisecondCounter(); } };
    }
};
} // namespace kestrine
