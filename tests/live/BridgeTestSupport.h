// Helpers shared by the Live link tests: a private folder per test, running the message loop
// until answers arrive, collecting the bridge's answers in order, and the stand-ins an editor
// core needs when the page's calls are driven from a test.
#pragma once

#include "FreePort.h"
#include "MessageLoop.h"
#include "VarLiterals.h"
#include "live/LiveBridge.h"
#include "live/LiveScript.h"
#include "plugin/editor/EditorClock.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/EditorFunctionTable.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <functional>
#include <vector>

namespace livetest
{
using testsupport::freePort;
using testsupport::json;
using testsupport::object;
using testsupport::pumpFor;
using testsupport::pumpUntil;

// The Remote Script's package in the source tree, which the build carries.
inline juce::File scriptSourceFolder()
{
    return juce::File (KESTRINE_SOURCE_DIR).getChildFile ("source/live/remote_script");
}

// The version the script in the source tree declares, read as the program reads it.
inline juce::String sourceScriptVersion()
{
    return kestrine::live::versionInScript (scriptSourceFolder().getChildFile (kestrine::live::scriptFileName).loadFileAsString());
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
        return pumpUntil ([this, count]
                          { return entries.size() >= count; },
                          timeoutMs);
    }

    const LiveBridge::Result& operator[] (size_t i) const { return entries.at (i).result; }
    size_t size() const { return entries.size(); }

    std::vector<Entry> entries;
    std::vector<int> labels;
};

// The editor's clock in the test's hand, starting where the test says.
struct FakeClock final : kestrine::EditorClock
{
    explicit FakeClock (std::uint32_t startMs) : ms (startMs) {}
    std::uint32_t ms;
    std::uint32_t millisecondCounter() override { return ms; }
    double highResolutionMs() override { return 0.0; }
};

struct NoEvents final : kestrine::EventSink
{
    void emit (const juce::Identifier&, const juce::var&) override {}
};

// Every reply of one call through the editor's function table, so a test sees a second
// completion or none.
struct Replies
{
    std::vector<juce::var> values;
    kestrine::EditorFunctionTable::Completion next()
    {
        return [this] (juce::var v)
        { values.push_back (v); };
    }
    bool waitFor (size_t count, int timeoutMs = 10000)
    {
        return pumpUntil ([&]
                          { return values.size() >= count; },
                          timeoutMs);
    }
};
}
