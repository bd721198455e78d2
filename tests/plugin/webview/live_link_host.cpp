// The Live link from the page's side, once, in the real editor and a real web view: the page's
// own bridge library calls kestrineLive to install the Remote Script into a folder of this run
// and to move the link to a free port, the fake Live loads the installed script there, and a
// "test" from the page reaches it and reports the round trip. Prints one line per check and
// exits 0 only when all passed.
#include "webview_test_host.h"

namespace
{
// Generous: the web view's own processes are slow on a machine busy with builds.
constexpr juce::uint32 overallLimitMs = 90000;

class Checks final : private webview_test::StagedChecks
{
public:
    Checks (KestrineAudioProcessorEditor& e, const juce::File& folder, std::function<void (bool)> finished)
        : StagedChecks (e, std::move (finished), overallLimitMs), work (folder)
    {
        // Loads the script once the page has installed it; quits when the file "quit" appears.
        const auto tests = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("tests/live");
        control.createDirectory();
        fakeLiveStarted = fakeLive.start (juce::StringArray { "/usr/bin/python3", tests.getChildFile ("fake_live_runner.py").getFullPathName(),
                                                              tests.getFullPathName(), scripts.getChildFile ("KestrineLive").getFullPathName(),
                                                              "studio", control.getFullPathName(), juce::String (port) },
                                          0);
        report ("the fake Live started", fakeLiveStarted && port > 0);
        begin();
    }

    ~Checks() override
    {
        control.getChildFile ("quit").create();
        if (! fakeLive.waitForProcessToFinish (5000))
            fakeLive.kill();
    }

private:
    // The page's own library, as its Live dialog uses it.
    static juce::String callLive (const juce::String& argsJson)
    {
        return webview_test::callNativeScript ("kestrineLive", argsJson, "__kl");
    }

    void step() override
    {
        switch (stage)
        {
            case 0:
                waitForPage();
                break;
            case 1:
            {
                auto* args = new juce::DynamicObject();
                args->setProperty ("action", "install");
                args->setProperty ("dir", scripts.getFullPathName());
                ask (callLive (juce::JSON::toString (juce::var (args), true)), [this] (const juce::var&)
                     { next(); });
                break;
            }
            case 2:
                awaitReply ([this] (const juce::var& r)
                            { report ("install put the script into the chosen folder",
                                      (bool) r["installOk"] && r["scriptDir"].toString() == scripts.getFullPathName()
                                          && scripts.getChildFile ("KestrineLive/__init__.py").existsAsFile()); });
                break;
            case 3:
                ask (callLive ("{\"action\": \"setPort\", \"port\": " + juce::String (port) + "}"), [this] (const juce::var&)
                     { next(); });
                break;
            case 4:
                awaitReply ([this] (const juce::var& r)
                            { report ("setPort moved the link", (int) r["port"] == port); });
                break;
            case 5: // the fake Live has loaded the installed script and listens
                if (control.getChildFile ("ready").exists())
                    next();
                else if (! fakeLive.isRunning())
                    report ("the fake Live loaded the installed script", false), finish();
                break;
            case 6:
                ask (callLive ("{\"action\": \"test\"}"), [this] (const juce::var&)
                     { next(); });
                break;
            case 7:
                awaitReply ([this] (const juce::var& r)
                            {
                    std::cout << "  test reply: " << juce::JSON::toString (r, true).substring (0, 300) << std::endl;
                    report ("test reached the script and reported the round trip",
                            (bool) r["ok"] && r["error"].toString().isEmpty() && r["rttMs"].isInt()
                                && (int) r["rttMs"] >= 0 && r["hello"]["bridge"].toString() == "KestrineLive"
                                && r["session"]["track_count"].isInt() && r["tracks"]["tracks"].size() > 0);
                    finish(); });
                break;
            default:
                break;
        }
    }

    // Polls for the reply of the last call, then checks it and moves on.
    void awaitReply (std::function<void (const juce::var&)> check)
    {
        awaitSlot ("__kl", [this, check] (const juce::var& r)
                   {
            check (r);
            next(); });
    }

    const juce::File work;
    const juce::File scripts = work.getChildFile ("Remote Scripts");
    const juce::File control = work.getChildFile ("control");
    const int port = webview_test::freePort();
    juce::ChildProcess fakeLive;
    bool fakeLiveStarted = false;
};

} // namespace

int main (int argc, char* argv[])
{
    // The script folder and the fake Live's control folder sit in this run's private home,
    // which goes when the program ends.
    return webview_test::runHost (argc, argv, { "KestrineLiveLinkCheck", -1.0f, [] (auto&, auto& editor, const juce::File& home, auto finished)
                                                { return std::make_shared<Checks> (editor, home.getChildFile ("live-link"),
                                                                                   std::move (finished)); } });
}
