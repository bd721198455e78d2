#pragma once

// Small helpers shared by the processor's tests.
#include "../support/MessageLoop.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kestrine::test
{
// Runs the message loop on this (the message) thread for about the given time, so posted
// calls and timers get their turn.
inline void pumpMessages (int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Runs the message loop until the condition holds or the time is up; returns the condition.
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMilliseconds = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (! condition() && std::chrono::steady_clock::now() < deadline)
        pumpMessages (5);
    return condition();
}

// Runs the message loop until everything posted before this call has been delivered.
inline bool flushPostedMessages()
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered]
                                     { delivered->store (true); });
    return pumpUntil ([delivered]
                      { return delivered->load(); });
}

inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

inline float getParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged->convertFrom0to1 (ranged->getValue());
    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace kestrine::test
