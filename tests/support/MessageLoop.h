// Running the message loop on the test's own thread (the message thread), so answers posted
// back to it arrive while a test waits for them.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testsupport
{
// Runs the message loop until the condition holds or the time is up; false when it never held.
// The default limit is only a fail-safe, long enough for a loaded two-core machine.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

inline void pumpFor (int ms)
{
    pumpUntil ([]
               { return false; },
               ms);
}
} // namespace testsupport
