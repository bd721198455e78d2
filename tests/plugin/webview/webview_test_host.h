// What the real-web-view checks share: a JUCE application that opens the real processor and
// editor in a window, with a private home folder and, when asked, a fake audio thread playing
// a simulation scene; running scripts in the page; and one printed line per check.
//
// Each check program gives runHost its name, its scene and a factory for its checks; the
// checks drive the page on the message thread and call `finished` once with their verdict,
// which becomes the exit code.
#pragma once

#include "../../support/FreePort.h"
#include "plugin/editor/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <sys/stat.h>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

namespace webview_test
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Plays the part of the host's audio thread: silent input blocks at the real rate, so a
// simulation scene chosen in the parameters flows through the engine to the editor's frames.
class FakeAudioThread final : private juce::Thread
{
public:
    explicit FakeAudioThread (KestrineAudioProcessor& p)
        : Thread ("fake audio"), processor (p),
          buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize)
    {
        startThread (juce::Thread::Priority::high);
    }

    ~FakeAudioThread() override { stopThread (2000); }

private:
    void run() override
    {
        juce::MidiBuffer midi;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            next += 1000.0 * blockSize / sampleRate;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

    KestrineAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
};

// Runs a script in the page; `then` gets its result, or a void var when it failed (the error
// is printed).
inline void evaluate (KestrineAudioProcessorEditor& editor, const juce::String& script,
                      std::function<void (const juce::var&)> then = nullptr)
{
    editor.getBrowser().evaluateJavascript (script, [then] (juce::WebBrowserComponent::EvaluationResult r)
                                            {
                                               if (auto* error = r.getError())
                                                   std::cout << "  script error: " << error->message << std::endl;
                                               if (then != nullptr)
                                                   then (r.getResult() != nullptr ? *r.getResult() : juce::var()); });
}

// JUCE's page library as the page itself loads it: the same address gives the page's own module
// instance, whose promise counter and pending calls are the page's, so no answer to one of the
// page's calls can be taken for a check's.
#define KESTRINE_PAGE_LIBRARY_IMPORT "import('./assets/index2.js')"

// A script calling a native function through the page's own bridge library, the way the page
// itself calls it; the answer lands in window[slot] ({failed: ...} when the call was refused).
inline juce::String callNativeScript (const juce::String& function, const juce::String& argumentsJson, const juce::String& slot)
{
    return "window." + slot + " = undefined;" KESTRINE_PAGE_LIBRARY_IMPORT ".then(lib => lib.getNativeFunction('" + function + "')(" + argumentsJson + "))"
                                                                                                                                                       ".then(r => { window."
           + slot + " = r; }, e => { window." + slot + " = { failed: String(e) }; }); true";
}

// A script expression giving `value` as JSON text in ASCII, every other character as a \u
// escape: a script's result reaches this program through JUCE's Linux web-view messages, which
// read non-ASCII text wrongly (see ui/src/bridge/asciiMessages.ts).
inline juce::String asciiJsonScript (const juce::String& value)
{
    return "JSON.stringify(" + value + ").replace(/[\\u0080-\\uffff]/g,"
                                       " c => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'))";
}

// A script reading window[slot] as JSON text (in ASCII); empty until the answer is there.
inline juce::String readSlotScript (const juce::String& slot)
{
    return "window." + slot + " === undefined ? '' : " + asciiJsonScript ("window." + slot);
}

// One printed line per check; remembers whether every check passed.
struct Verdicts
{
    bool allPassed = true;

    bool report (const juce::String& what, bool passed)
    {
        std::cout << (passed ? "ok   " : "FAIL ") << what << std::endl;
        allPassed = allPassed && passed;
        return passed;
    }
};

using testsupport::freePort;

// The shape of a check program's checks: a timer on the message thread walks numbered stages,
// with at most one page script in flight, until the checks finish or the overall limit runs out.
// A derived class says what each stage does in `step` and calls `begin` once it is ready.
class StagedChecks : private juce::Timer
{
protected:
    StagedChecks (KestrineAudioProcessorEditor& e, std::function<void (bool)> finished, juce::uint32 overallLimitMs)
        : editor (e), onFinished (std::move (finished)), limitMs (overallLimitMs)
    {
    }

    // Called every 50 ms while no script is in flight and no wait set by `next` is running.
    virtual void step() = 0;

    void begin()
    {
        startedAt = juce::Time::getMillisecondCounter();
        startTimer (50);
    }

    // Runs a script in the page; `then` gets its answer unless the checks have finished since.
    void ask (const juce::String& script, std::function<void (const juce::var&)> then)
    {
        pending = true;
        evaluate (editor, script, [this, then] (const juce::var& v)
                  {
                      pending = false;
                      if (stage < stopped && then != nullptr)
                          then (v); });
    }

    // Moves to the next stage once the page has rendered its application and its bridge is
    // there, and `alsoTrue` (a script) holds as well.
    void waitForPage (const juce::String& alsoTrue = {})
    {
        ask ("document.querySelector('.app') !== null && typeof window.__JUCE__ === 'object'"
                 + (alsoTrue.isEmpty() ? juce::String() : " && (" + alsoTrue + ")"),
             [this] (const juce::var& v)
             { if ((bool) v) next(); });
    }

    // Polls window[slot] until an answer is there; `then` gets it parsed (any JSON value, not
    // only an object or array).
    void awaitSlot (const juce::String& slot, std::function<void (const juce::var&)> then)
    {
        ask (readSlotScript (slot), [then] (const juce::var& v)
             {
                 if (v.toString().isNotEmpty())
                     then (juce::JSON::fromString (v.toString())); });
    }

    // Moves on, after waiting waitMs first.
    void next (juce::uint32 waitMs = 0)
    {
        ++stage;
        waitUntil = juce::Time::getMillisecondCounter() + waitMs;
    }

    bool report (const juce::String& what, bool passed) { return verdicts.report (what, passed); }

    // Ends the checks with the verdict of everything reported; only the first call counts.
    void finish()
    {
        stopTimer();
        stage = stopped;
        if (auto finished = std::exchange (onFinished, nullptr))
            finished (verdicts.allPassed);
    }

    KestrineAudioProcessorEditor& editor;
    Verdicts verdicts;
    int stage = 0;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now - startedAt > limitMs)
        {
            report ("finished within the time limit (stopped at stage " + juce::String (stage) + ")", false);
            return finish();
        }
        if (! pending && now >= waitUntil)
            step();
    }

    static constexpr int stopped = 99;
    std::function<void (bool)> onFinished;
    const juce::uint32 limitMs;
    juce::uint32 startedAt = 0, waitUntil = 0;
    bool pending = false;
};

struct Host
{
    juce::String name;   // the application's name and its window's title
    float scene = -1.0f; // the simulation scene the fake audio thread plays; no audio thread when below 0
    // Makes the checks once the editor is open. privateHome is this run's own home folder,
    // removed when the program ends.
    std::function<std::shared_ptr<void> (KestrineAudioProcessor&, KestrineAudioProcessorEditor&,
                                         const juce::File& privateHome, std::function<void (bool)> finished)>
        makeChecks;
};

namespace detail
{
inline Host& theHost()
{
    static Host host;
    return host;
}

class HostWindow final : public juce::DocumentWindow
{
public:
    explicit HostWindow (const juce::String& title) : DocumentWindow (title, juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
    }
    void closeButtonPressed() override {}
};

class HostApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return theHost().name; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        usePrivateHome();

        processor = std::make_unique<KestrineAudioProcessor>();
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        if (theHost().scene >= 0.0f)
        {
            if (auto* simulate = processor->parameters.getParameter ("simulate"))
                simulate->setValueNotifyingHost (simulate->convertTo0to1 (theHost().scene));
            audio = std::make_unique<FakeAudioThread> (*processor);
        }

        auto* editor = new KestrineAudioProcessorEditor (*processor);
        checks = theHost().makeChecks (*processor, *editor, home, [this] (bool passed)
                                       {
            setApplicationReturnValue (passed ? 0 : 1);
            std::cout << (passed ? "all checks passed" : "some checks failed") << std::endl;
            quit(); });

        window = std::make_unique<HostWindow> (theHost().name);
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
    }

    void shutdown() override
    {
        audio.reset();
        checks.reset();
        window.reset();
        processor.reset();
        if (home != juce::File())
            home.deleteRecursively();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    // The product keeps its files under the user's application-data folder, found through
    // HOME: a fresh folder of this run's own keeps the real user's folder out of reach and
    // every run starting empty. Set before anything is made, and inherited by the web view's
    // processes and any child the checks start.
    void usePrivateHome()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("kestrine-webview-" + juce::String::toHexString (juce::Random().nextInt64()));
        if (! home.createDirectory() || ::chmod (home.getFullPathName().toRawUTF8(), 0700) != 0)
            std::cout << "  could not make the private home folder " << home.getFullPathName() << std::endl;
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        for (const auto& [variable, child] : { std::pair { "XDG_CONFIG_HOME", ".config" }, std::pair { "XDG_DATA_HOME", ".local/share" },
                                               std::pair { "XDG_CACHE_HOME", ".cache" }, std::pair { "XDG_STATE_HOME", ".local/state" } })
            ::setenv (variable, home.getChildFile (child).getFullPathName().toRawUTF8(), 1);
    }

    juce::File home;
    std::unique_ptr<KestrineAudioProcessor> processor;
    std::unique_ptr<FakeAudioThread> audio;
    std::shared_ptr<void> checks;
    std::unique_ptr<HostWindow> window;
};

// The shared code is built as a plug-in, so JUCE's application macro is not available; this
// is what it would expand to.
inline juce::JUCEApplicationBase* createHostApp()
{
    return new HostApp();
}
} // namespace detail

// The program's main. The web view's helper process re-enters here and never reaches the
// application's initialise.
inline int runHost (int argc, char* argv[], Host host)
{
    detail::theHost() = std::move (host);
    juce::JUCEApplicationBase::createInstance = &detail::createHostApp;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
} // namespace webview_test
