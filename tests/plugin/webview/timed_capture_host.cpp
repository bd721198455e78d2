// A timed snapshot capture started from the page, once, in the real editor and a real web view
// while a simulation scene plays: the page's own bridge library calls kestrineSnapshotCapture,
// and the capture has to arrive everywhere it should: in the snapshot list the page can ask
// for, in the compare menu the spectrum frames drive, and as a snapshot file in the product's
// snapshots folder (inside this run's private home). Prints one line per check and exits 0
// only when all passed.
#include "webview_test_host.h"

#include "common/ProductFolders.h"
#include "plugin/editor/SnapshotCapture.h"
#include "records/Snapshot.h"

#include <algorithm>
#include <cmath>

namespace
{
// Generous: the web view's own processes are slow on a machine busy with builds.
constexpr juce::uint32 overallLimitMs = 90000;
// A 2 s capture; how long it takes to show up anywhere is bounded only loosely.
constexpr juce::uint32 arrivalLimitMs = 20000;

const juce::String captureName = "E2E capture";

// Everything the page can tell about snapshots in one answer: the list as kestrineSnapshots
// gives it (a fresh call is started whenever none is on its way, the previous answer is
// returned), the compare menu's button, which names the reference the spectrum frames' snapshot
// state wants, and a capture pill if one shows.
const juce::String pageSnapshotsScript =
    "(() => { const s = window.__ks || (window.__ks = { busy: false, last: null });"
    " if (!s.busy) { s.busy = true;"
    "   " KESTRINE_PAGE_LIBRARY_IMPORT ".then(lib => lib.getNativeFunction('kestrineSnapshots')())"
    "     .then(r => { s.last = r; s.busy = false; }, e => { s.last = { failed: String(e) }; s.busy = false; }); }"
    " const text = (selector) => { const e = document.querySelector(selector); return e ? e.textContent : null; };"
    " return JSON.stringify({ state: s.last, menu: text('.compare-menu__button'),"
    "   capturing: text('.capture-pill') }); })()";

bool listHolds (const juce::var& state, const juce::String& name)
{
    if (const auto* list = state["list"].getArray())
        return std::any_of (list->begin(), list->end(), [&name] (const juce::var& e)
                            { return e["name"].toString() == name; });
    return false;
}

class Checks final : private webview_test::StagedChecks
{
public:
    Checks (KestrineAudioProcessorEditor& e, const juce::File& home, std::function<void (bool)> finished)
        : StagedChecks (e, std::move (finished), overallLimitMs), snapshotFile (kestrine::snapshotsFolder().getChildFile (captureName + ".json"))
    {
        // The product must write into this run's private home, never the real user's.
        report ("the snapshots folder lies in the private home (" + snapshotFile.getParentDirectory().getFullPathName() + ")",
                snapshotFile.isAChildOf (home));
        report ("no snapshot file before the capture", ! snapshotFile.exists());
        if (! verdicts.allPassed)
        {
            juce::MessageManager::callAsync ([this]
                                             { finish(); });
            return;
        }
        begin();
    }

private:
    void step() override
    {
        switch (stage)
        {
            case 0:
                waitForPage();
                break;
            case 1: // the list before: the name must not be there yet, or its arrival proves nothing
                ask (pageSnapshotsScript, [this] (const juce::var& v)
                     {
                    const auto seen = juce::JSON::parse (v.toString());
                    if (! seen["state"].isObject())
                        return;
                    report ("kestrineSnapshots answers without " + captureName + " before the capture",
                            ! listHolds (seen["state"], captureName) && ! (bool) seen["state"]["capturing"]);
                    next(); });
                break;
            case 2:
                ask (webview_test::callNativeScript ("kestrineSnapshotCapture",
                                                     "{ name: " + juce::JSON::toString (captureName) + ", seconds: 2 }", "__kc"),
                     [this] (const juce::var&)
                     {
                         calledAt = juce::Time::getMillisecondCounter();
                         next();
                     });
                break;
            case 3:
                awaitSlot ("__kc", [this] (const juce::var& answer)
                           {
                    const auto text = juce::JSON::toString (answer, true);
                    std::cout << "  kestrineSnapshotCapture answered " << text << std::endl;
                    if (! report ("kestrineSnapshotCapture answered true", text == "true"))
                        return finish();
                    next(); });
                break;
            case 4:
                ask (pageSnapshotsScript, [this] (const juce::var& v)
                     { watchArrival (v); });
                break;
            default:
                break;
        }
    }

    // Polls until the capture has arrived in the page and on disk, or the bound runs out; then
    // reports each place with what it last showed.
    void watchArrival (const juce::var& answer)
    {
        const auto seen = juce::JSON::parse (answer.toString());
        const auto& state = seen["state"];
        if (seen["capturing"].toString().isNotEmpty() && capturePill.isEmpty())
            capturePill = seen["capturing"].toString();
        if ((bool) state["capturing"] && state["name"].toString() == captureName)
            stateShowedCapturing = true;

        const auto listed = listHolds (state, captureName) && ! (bool) state["capturing"];
        const auto noError = state.isObject() && state["error"].toString().isEmpty();
        const auto menu = seen["menu"].toString();
        const auto menuShows = menu.contains (captureName);
        const auto stored = snapshotFile.existsAsFile();

        const auto timedOut = juce::Time::getMillisecondCounter() - calledAt > arrivalLimitMs;
        if (! (listed && noError && menuShows && stored) && ! timedOut)
            return;

        std::cout << "  after " << (juce::Time::getMillisecondCounter() - calledAt) << " ms; capture pill seen: \""
                  << capturePill << "\"; capturing in the snapshot state seen: " << (stateShowedCapturing ? "yes" : "no")
                  << std::endl;
        std::cout << "  snapshot state: " << juce::JSON::toString (state, true).substring (0, 400) << std::endl;
        report ("kestrineSnapshots lists " + captureName + " once the capture ended", listed);
        report ("the capture ended without an error (\"" + state["error"].toString() + "\")", noError);
        report ("the compare menu shows " + captureName + " (\"" + menu.trim() + "\")", menuShows);
        report ("\"" + snapshotFile.getFileName() + "\" is in the snapshots folder", stored);
        if (stored)
            checkFile();
        finish();
    }

    void checkFile()
    {
        const auto parsed = juce::JSON::parse (snapshotFile.loadFileAsString());
        report ("the file parses as a JSON object", parsed.isObject());
        kestrine::Snapshot snapshot;
        const auto usable = kestrine::Snapshot::fromVar (parsed, snapshot);
        report ("it holds a usable snapshot named " + captureName + " with a spectrum of " + juce::String ((int) snapshot.spectrum.size())
                    + " bins",
                usable && snapshot.name == captureName && parsed["spectrum"].isString() && snapshot.spectrum.size() >= 3);
        report ("its source is the 2 s timed capture (\"" + snapshot.source + "\")",
                snapshot.source == kestrine::SnapshotCapture::timedSource (2000));

        // The scene was playing all along, so the spectrum cannot be a silent floor.
        const auto finite = std::all_of (snapshot.spectrum.begin(), snapshot.spectrum.end(), [] (float x)
                                         { return std::isfinite (x); });
        const auto loudest = snapshot.spectrum.empty() ? -1000.0f : *std::max_element (snapshot.spectrum.begin(), snapshot.spectrum.end());
        const auto quietest = snapshot.spectrum.empty() ? -1000.0f : *std::min_element (snapshot.spectrum.begin(), snapshot.spectrum.end());
        report ("its spectrum is finite and carries the scene (loudest bin " + juce::String (loudest, 1) + " dB, quietest "
                    + juce::String (quietest, 1) + " dB)",
                finite && loudest > -90.0f && loudest > quietest + 20.0f);
    }

    const juce::File snapshotFile;
    juce::uint32 calledAt = 0;
    juce::String capturePill;
    bool stateShowedCapturing = false;
};
} // namespace

int main (int argc, char* argv[])
{
    // A scene plays from the start, so the capture has something to record.
    return webview_test::runHost (argc, argv, { "KestrineTimedCaptureCheck", 8.0f, [] (auto&, auto& editor, const juce::File& home, auto finished)
                                                { return std::make_shared<Checks> (editor, home, std::move (finished)); } });
}
