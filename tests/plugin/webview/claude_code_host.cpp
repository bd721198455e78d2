// Claude Code from the page, in the real editor and a real web view: a fake claude in the run's
// private home prints stream-json lines, and the page, calling quorClaudeCode through its own
// bridge library, sees the status, the run's reply and every line and the done event exactly
// as the fake printed them. Prints one line per check and exits 0 only when all passed.
#include "webview_test_host.h"

namespace
{
constexpr juce::uint32 overallLimitMs = 60000;

// Runs in the page; its outcome lands in window.__cc as JSON text.
const char* pageScript = R"JS(
window.__cc = undefined;
(async () => {
  const out = { events: [] };
  try {
    const lib = await )JS" KESTRINE_PAGE_LIBRARY_IMPORT R"JS(;
    const call = (arg) => lib.getNativeFunction('quorClaudeCode')(arg);
    window.__JUCE__.backend.addEventListener('quorClaudeCode', (e) => out.events.push(e));
    out.status = await call({ action: 'status' });
    out.run = await call({ action: 'run', id: 'page-1', prompt: 'ends', system: 'Be brief.' });
    const end = Date.now() + 20000;
    while (!out.events.some((e) => e.done) && Date.now() < end)
      await new Promise((r) => setTimeout(r, 20));
  } catch (e) {
    out.error = String(e && e.message || e);
  }
  window.__cc = out;
})();
true;
)JS";

class Checks final : private webview_test::StagedChecks
{
public:
    Checks (KestrineAudioProcessorEditor& e, const juce::File& home, std::function<void (bool)> finished)
        : StagedChecks (e, std::move (finished), overallLimitMs), exe (home.getChildFile (".local/bin/claude"))
    {
        exe.getParentDirectory().createDirectory();
        const bool installed = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("tests/plugin/fake_claude.py").copyFileTo (exe)
                               && ::chmod (exe.getFullPathName().toRawUTF8(), 0700) == 0
                               && home.getChildFile (".claude.json").replaceWithText (R"({"mcpServers": {"veltrane": {"command": "veltrane-mcp"}}})");
        report ("the fake claude is in the private home", installed);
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
            case 1:
                ask (pageScript, [this] (const juce::var&)
                     { next(); });
                break;
            case 2:
                awaitSlot ("__cc", [this] (const juce::var& r)
                           {
                    check (r);
                    finish(); });
                break;
            default:
                break;
        }
    }

    void check (const juce::var& r)
    {
        if (r["error"].toString().isNotEmpty())
            std::cout << "  page error: " << r["error"].toString() << std::endl;
        const auto text = [] (const juce::var& v)
        { return juce::JSON::toString (v, true); };
        std::cout << "  status: " << text (r["status"]) << "\n  run: " << text (r["run"]) << "\n  events: " << text (r["events"]) << std::endl;

        const auto expectedStatus = juce::JSON::parse ("{\"found\": true, \"path\": " + juce::JSON::toString (exe.getFullPathName()) + ", \"mcp\": true}");
        report ("status finds the executable and the server entry", text (r["status"]) == text (expectedStatus));
        report ("the run started", text (r["run"]) == R"({"ok": true, "error": ""})");
        const auto expectedEvents = juce::JSON::parse (R"([{"id": "page-1", "line": "{\"n\":1}"}, {"id": "page-1", "line": "{\"n\":2}"},
                                                          {"id": "page-1", "line": "{\"n\":3}"}, {"id": "page-1", "done": true, "code": 0}])");
        report ("the page got every line and then done, as the fake printed them", text (r["events"]) == text (expectedEvents));
    }

    const juce::File exe;
};
} // namespace

int main (int argc, char* argv[])
{
    return webview_test::runHost (argc, argv, { "KestrineClaudeCodeCheck", -1.0f, [] (auto&, auto& editor, const juce::File& home, auto finished)
                                                { return std::make_shared<Checks> (editor, home, std::move (finished)); } });
}
