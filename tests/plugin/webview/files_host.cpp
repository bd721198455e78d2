// kestrineFiles from the page, in the real editor and a real web view while a scene plays: the
// page's own bridge library writes, reads and lists the shared folders, a refused name leaves
// nothing anywhere in the run's private home, and the instance's own readings file shows up in
// the page's listing of "live". Prints one line per check and exits 0 only when all passed.
#include "webview_test_host.h"

#include "common/ProductFolders.h"

#include <unistd.h>
#include <vector>

namespace
{
// Generous: the web view's own processes are slow on a machine busy with builds.
constexpr juce::uint32 overallLimitMs = 90000;

juce::StringArray everythingUnder (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        if (! f.getRelativePathFrom (root).startsWith (".cache") && ! f.getRelativePathFrom (root).startsWith (".local"))
            names.add (f.getRelativePathFrom (root));
    names.sort (false);
    return names;
}

class Checks final : private juce::Timer
{
public:
    Checks (KestrineAudioProcessorEditor& e, const juce::File& h, std::function<void (bool)> finished)
        : onFinished (std::move (finished)), editor (e), home (h), product (kestrine::productFolder())
    {
        report ("the product folder lies in the private home", product.isAChildOf (home));
        startedAt = juce::Time::getMillisecondCounter();
        startTimer (50);
    }

private:
    // One call of kestrineFiles through the page's bridge; `then` gets the reply, or keeps
    // waiting when it returns false.
    struct Step
    {
        juce::String what;
        juce::String request; // JSON, or empty for a step that only checks the disk
        std::function<bool (const juce::var& reply)> check;
    };

    std::vector<Step> steps()
    {
        const auto requests = product.getChildFile ("requests");
        return {
            { "the page is there", {}, [this] (const juce::var&)
              { return ready; } },
            // An answer's name: the instance's own request scanner claims any other *.json that
            // holds an object, and would rename the file under the check.
            { "a write from the page replaces the file whole, its line feeds as CR LF",
              R"({"action": "write", "folder": "requests", "file": "w1.done.json", "text": "{\"a\": 1}\n"})",
              [requests] (const juce::var& r)
              { return (bool) r["ok"] && requests.getChildFile ("w1.done.json").loadFileAsString() == "{\"a\": 1}\r\n"; } },
            { "the page reads it back", R"({"action": "read", "folder": "requests", "file": "w1.done.json"})",
              [] (const juce::var& r)
              { return (bool) r["ok"] && r["text"].toString() == "{\"a\": 1}\r\n"; } },
            { "a name beginning with ~ is refused and leaves nothing anywhere",
              R"({"action": "write", "folder": "requests", "file": "~w.json", "text": "{}"})",
              [this] (const juce::var& r)
              {
                  // Read as a path from home, "~w.json" would land as "w.json" in the home folder.
                  bool left = false;
                  for (const auto& path : everythingUnder (home))
                      left = left || path.fromLastOccurrenceOf ("/", false, false) == "w.json" || path.endsWith ("~w.json");
                  return ! (bool) r["ok"] && r["error"].toString() == "Not a Kestrine file name" && ! left;
              } },
            { "the instance's own readings file shows in the page's listing of live", R"({"action": "list", "folder": "live"})",
              [] (const juce::var& r)
              {
                  const auto* files = r["files"].getArray();
                  const auto own = juce::String ((int) ::getpid()) + "-";
                  return (bool) r["ok"] && files != nullptr && files->size() == 1 && (*files)[0].toString().startsWith (own);
              } },
            { "a folder outside the three is refused", R"({"action": "list", "folder": "debug"})",
              [] (const juce::var& r)
              { return ! (bool) r["ok"] && r["error"].toString() == "No such Kestrine folder"; } },
        };
    }

    void timerCallback() override
    {
        if (juce::Time::getMillisecondCounter() - startedAt > overallLimitMs)
        {
            report ("finished within the time limit (stopped at: " + all[(size_t) stage].what + ")", false);
            return finish();
        }
        if (pending)
            return;
        if (! ready)
        {
            pending = true;
            webview_test::evaluate (editor, "document.querySelector('.app') !== null && typeof window.__JUCE__ === 'object'",
                                    [this] (const juce::var& v)
                                    { pending = false; ready = (bool) v; });
            return;
        }
        if ((size_t) stage >= all.size())
            return finish();

        const auto& step = all[(size_t) stage];
        if (step.request.isEmpty())
        {
            if (step.check ({}))
                report (step.what, true), ++stage;
            return;
        }
        if (! called)
        {
            pending = true;
            called = true;
            webview_test::evaluate (editor, webview_test::callNativeScript ("kestrineFiles", step.request, "__kf"), [this] (const juce::var&)
                                    { pending = false; });
            return;
        }
        pending = true;
        webview_test::evaluate (editor, webview_test::readSlotScript ("__kf"), [this] (const juce::var& v)
                                {
                                    pending = false;
                                    if (v.toString().isEmpty())
                                        return;
                                    called = false;
                                    const auto& current = all[(size_t) stage];
                                    // The readings file comes about a second after the start: ask again until then.
                                    if (current.check (juce::JSON::parse (v.toString())))
                                        report (current.what, true), ++stage;
                                    else if (! current.request.contains ("\"live\""))
                                        report (current.what + ": " + v.toString(), false), finish(); });
    }

    bool report (const juce::String& what, bool passed) { return verdicts.report (what, passed); }

    void finish()
    {
        stopTimer();
        if (onFinished != nullptr)
            onFinished (verdicts.allPassed);
        onFinished = nullptr;
    }

    std::function<void (bool)> onFinished;
    KestrineAudioProcessorEditor& editor;
    const juce::File home;
    const juce::File product;
    const std::vector<Step> all = steps();
    webview_test::Verdicts verdicts;
    juce::uint32 startedAt = 0;
    int stage = 0;
    bool pending = false, called = false, ready = false;
};
} // namespace

int main (int argc, char* argv[])
{
    return webview_test::runHost (argc, argv, { "KestrineFilesCheck", 8.0f, [] (auto&, auto& editor, const juce::File& home, auto finished)
                                                { return std::make_shared<Checks> (editor, home, std::move (finished)); } });
}
