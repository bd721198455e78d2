// Helpers shared by the Live link tests: a private folder per test, running the message loop
// until answers arrive, and collecting the bridge's answers in order.
#pragma once

#include "live/LiveBridge.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <functional>
#include <vector>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace livetest
{
// Runs the message loop until the condition holds or the time is up.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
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
    pumpUntil ([] { return false; }, ms);
}

// A folder of its own under the system's temporary folder, removed afterwards.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kestrine-live-test-" + juce::String::toHexString (juce::Random().nextInt64())))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively (false); }

    juce::File folder;
};

inline LiveBridge::Places placesIn (const juce::File& root)
{
    return { root.getChildFile ("product"), root.getChildFile ("Music").getChildFile ("Remote Scripts") };
}

// Answers in arrival order, with the time each arrived.
struct Answers
{
    struct Entry
    {
        LiveBridge::Result result;
        juce::uint32 arrivedAt = 0;
        bool onMessageThread = false;
    };

    LiveBridge::Callback next()
    {
        return [this] (const LiveBridge::Result& r)
        {
            entries.push_back ({ r, juce::Time::getMillisecondCounter(),
                                 juce::MessageManager::getInstance()->isThisTheMessageThread() });
        };
    }

    // A callback that files the answer under a label, for checking order.
    LiveBridge::Callback labelled (int label)
    {
        return [this, label] (const LiveBridge::Result& r)
        {
            labels.push_back (label);
            entries.push_back ({ r, juce::Time::getMillisecondCounter(),
                                 juce::MessageManager::getInstance()->isThisTheMessageThread() });
        };
    }

    bool waitFor (size_t count, int timeoutMs = 5000)
    {
        return pumpUntil ([this, count] { return entries.size() >= count; }, timeoutMs);
    }

    const LiveBridge::Result& operator[] (size_t i) const { return entries.at (i).result; }
    size_t size() const { return entries.size(); }

    std::vector<Entry> entries;
    std::vector<int> labels;
};

// A port nothing listens on (taken from the system and let go at once).
inline int freePort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return 0;
    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}
}
