// The Live link from the page's side, once, in the real editor and a real web view: the page's
// own bridge library calls kestrineLive to install the Remote Script into a folder of this run
// and to move the link to a free port, the fake Live loads the installed script there, and a
// "test" from the page reaches it and reports the round trip. Prints one line per check and
// exits 0 only when all passed.
#include "plugin/editor/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// Generous: the web view's own processes are slow on a machine busy with builds.
constexpr juce::uint32 overallLimitMs = 90000;

int freePort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return 0;
    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}

class Checks final : private juce::Timer
{
public:
    Checks (KestrineAudioProcessorEditor& e, const juce::File& folder) : editor (e), work (folder)
    {
        // Loads the script once the page has installed it; quits when the file "quit" appears.
        const auto tests = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("tests/live");
        control.createDirectory();
        fakeLiveStarted = fakeLive.start (juce::StringArray { "/usr/bin/python3", tests.getChildFile ("fake_live_runner.py").getFullPathName(),
                                                              tests.getFullPathName(), scripts.getChildFile ("KestrineLive").getFullPathName(),
                                                              "studio", control.getFullPathName(), juce::String (port) },
                                          0);
        report ("the fake Live started", fakeLiveStarted && port > 0);
        startedAt = juce::Time::getMillisecondCounter();
        startTimer (50);
    }

    ~Checks() override
    {
        control.getChildFile ("quit").create();
        if (! fakeLive.waitForProcessToFinish (5000))
            fakeLive.kill();
    }

    std::function<void (bool)> onFinished;

private:
    // The page's own library, as its Live dialog uses it.
    static juce::String callLive (const juce::String& argsJson)
    {
        return "window.__kl = undefined;"
               "import('./index2.js').then(lib => lib.getNativeFunction('kestrineLive')("
               + argsJson + "))"
               ".then(r => { window.__kl = r; }, e => { window.__kl = { failed: String(e) }; }); true";
    }

    void timerCallback() override
    {
        if (juce::Time::getMillisecondCounter() - startedAt > overallLimitMs)
            return finish (report ("finished within the time limit (stopped at stage " + juce::String (stage) + ")", false));
        if (pending)
            return;

        switch (stage)
        {
            case 0: // the page and its bridge are there
                ask ("document.querySelector('.app') !== null && typeof window.__JUCE__ === 'object'",
                     [this] (const juce::var& v) { if ((bool) v) next(); });
                break;
            case 1:
            {
                auto* args = new juce::DynamicObject();
                args->setProperty ("action", "install");
                args->setProperty ("dir", scripts.getFullPathName());
                ask (callLive (juce::JSON::toString (juce::var (args), true)), [this] (const juce::var&) { next(); });
                break;
            }
            case 2:
                awaitReply ([this] (const juce::var& r)
                {
                    report ("install put the script into the chosen folder",
                            (bool) r["installOk"] && r["scriptDir"].toString() == scripts.getFullPathName()
                                && scripts.getChildFile ("KestrineLive/__init__.py").existsAsFile());
                });
                break;
            case 3:
                ask (callLive ("{\"action\": \"setPort\", \"port\": " + juce::String (port) + "}"), [this] (const juce::var&) { next(); });
                break;
            case 4:
                awaitReply ([this] (const juce::var& r) { report ("setPort moved the link", (int) r["port"] == port); });
                break;
            case 5: // the fake Live has loaded the installed script and listens
                if (control.getChildFile ("ready").exists())
                    next();
                else if (! fakeLive.isRunning())
                    finish (report ("the fake Live loaded the installed script", false));
                break;
            case 6:
                ask (callLive ("{\"action\": \"test\"}"), [this] (const juce::var&) { next(); });
                break;
            case 7:
                awaitReply ([this] (const juce::var& r)
                {
                    std::cout << "  test reply: " << juce::JSON::toString (r, true).substring (0, 300) << std::endl;
                    const auto ok = report ("test reached the script and reported the round trip",
                                            (bool) r["ok"] && r["error"].toString().isEmpty() && r["rttMs"].isInt()
                                                && (int) r["rttMs"] >= 0 && r["hello"]["bridge"].toString() == "KestrineLive"
                                                && r["session"]["track_count"].isInt() && r["tracks"]["tracks"].size() > 0);
                    finish (ok && allPassed);
                });
                break;
            default:
                break;
        }
    }

    void ask (const juce::String& script, std::function<void (const juce::var&)> then)
    {
        pending = true;
        editor.getBrowser().evaluateJavascript (script, [this, then] (juce::WebBrowserComponent::EvaluationResult r)
                                               {
                                                   pending = false;
                                                   if (auto* error = r.getError())
                                                       std::cout << "  script error: " << error->message << std::endl;
                                                   then (r.getResult() != nullptr ? *r.getResult() : juce::var());
                                               });
    }

    // Polls for the reply of the last call, then checks it and moves on.
    void awaitReply (std::function<void (const juce::var&)> check)
    {
        ask ("window.__kl === undefined ? '' : JSON.stringify(window.__kl)", [this, check] (const juce::var& v)
        {
            if (v.toString().isEmpty())
                return;
            check (juce::JSON::parse (v.toString()));
            next();
        });
    }

    void next() { ++stage; }

    bool report (const juce::String& what, bool passed)
    {
        std::cout << (passed ? "PASS " : "FAIL ") << what << std::endl;
        allPassed = allPassed && passed;
        return passed;
    }

    void finish (bool passed)
    {
        stopTimer();
        stage = 99;
        if (onFinished != nullptr)
            onFinished (passed);
    }

    KestrineAudioProcessorEditor& editor;
    const juce::File work;
    const juce::File scripts = work.getChildFile ("Remote Scripts");
    const juce::File control = work.getChildFile ("control");
    const int port = freePort();
    juce::ChildProcess fakeLive;
    bool fakeLiveStarted = false;
    juce::uint32 startedAt = 0;
    int stage = 0;
    bool pending = false;
    bool allPassed = true;
};

class HostWindow final : public juce::DocumentWindow
{
public:
    HostWindow() : DocumentWindow ("Kestrine Live link check", juce::Colours::black, 0, true) { setUsingNativeTitleBar (true); }
    void closeButtonPressed() override {}
};

class LiveLinkHostApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "KestrineLiveLinkCheck"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("kestrine-live-link-" + juce::String::toHexString (juce::Random().nextInt64()));
        work.createDirectory();

        processor = std::make_unique<KestrineAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        auto* editor = new KestrineAudioProcessorEditor (*processor);
        checks = std::make_unique<Checks> (*editor, work);
        checks->onFinished = [this] (bool passed)
        {
            setApplicationReturnValue (passed ? 0 : 1);
            std::cout << (passed ? "all checks passed" : "some checks failed") << std::endl;
            quit();
        };

        window = std::make_unique<HostWindow>();
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
    }

    void shutdown() override
    {
        checks.reset();
        window.reset();
        processor.reset();
        work.deleteRecursively();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    juce::File work;
    std::unique_ptr<KestrineAudioProcessor> processor;
    std::unique_ptr<Checks> checks;
    std::unique_ptr<HostWindow> window;
};
} // namespace

// The shared code is built as a plug-in, so JUCE's application macro is not available; this is
// what it would expand to. The web view's helper process re-enters here.
static juce::JUCEApplicationBase* createLiveLinkHostApp()
{
    return new LiveLinkHostApp();
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createLiveLinkHostApp;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
