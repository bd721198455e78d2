// The assistant's provider requests from the page's own origin, in the real editor and a real
// web view: the loopback stand-in of the providers runs on a port of its own, so the web view
// makes its cross-origin checks (preflights included) exactly as it would for the real
// services. The page runs a turn on each provider with a stand-in tool, lists both providers'
// models and turns an HTML error page into a sentence. Prints one line per check and exits 0
// only when all passed.
#include "webview_test_host.h"

namespace
{
constexpr juce::uint32 overallLimitMs = 90000;

// Runs in the page; its outcome lands in window.__ap as JSON text.
juce::String pageScript (int port)
{
    return juce::String (R"JS(
window.__ap = undefined;
(async () => {
  const base = 'http://127.0.0.1:PORT';
  const out = { origin: location.origin, secure: window.isSecureContext === true, randomUUID: typeof (window.crypto && crypto.randomUUID) };
  try {
    localStorage.setItem('kestrine.assistant.endpoints', JSON.stringify({ anthropic: base, openai: base, anthropicRetries: 0 }));
    await fetch(base + '/__mock/reset', { method: 'POST' });
    const queue = (provider, replies) => fetch(base + '/__mock/queue', { method: 'POST', body: JSON.stringify({ provider, replies }) });
    const usage = { input_tokens: 12, output_tokens: 3 };
    await queue('anthropic', [
      { json: { id: 'msg_1', type: 'message', role: 'assistant', model: 'm', stop_reason: 'tool_use', stop_sequence: null, usage,
                content: [{ type: 'tool_use', id: 'tu_1', name: 'ok', input: { track: 'Bass' } }] } },
      { json: { id: 'msg_2', type: 'message', role: 'assistant', model: 'm', stop_reason: 'end_turn', stop_sequence: null, usage,
                content: [{ type: 'text', text: 'Bass is fine.' }] } },
    ]);
    await queue('openai', [{ status: 502, type: 'text/html', text: '<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>' }]);
    const agent = { name: 'check', system: (n, c) => c, tools: () => [{ name: 'ok', description: 'answers', input_schema: { type: 'object' }, run: () => ({ fine: true }) }],
                    around: { start() {}, finish() { return []; } }, trace() {}, subscriptionNote: '' };
    const settings = { provider: 'anthropic', apiKey: 'sk-ant-check', model: 'claude-check', openaiKey: 'sk-check', openaiModel: 'gpt-check' };
    const A = window.__kestrineAssistant;
    const steps = [];
    const history = await A.runAssistantTurn(settings, null, 'How is the bass?', 'ctx', (m) => steps.push(m), { agent });
    out.anthropicSteps = steps.map((s) => [s.role, s.text, s.status || '', s.id || '']);
    out.anthropicHistory = history.messages.length;
    out.openaiError = await A.runAssistantTurn({ ...settings, provider: 'openai' }, null, 'Hi', 'ctx', () => {}, { agent }).then(() => '', (e) => e.message);
    const replies = [];
    await A.runAssistantTurn({ ...settings, provider: 'openai' }, null, 'Hi', 'ctx', (m) => replies.push(m.text), { agent });
    out.openaiReplies = replies;
    out.models = { anthropic: (await A.listProviderModels('anthropic', 'sk-ant-check')).map((m) => m.id),
                   openai: (await A.listProviderModels('openai', 'sk-check')).map((m) => m.id) };
    const seen = await (await fetch(base + '/__mock/requests')).json();
    out.requests = seen.map((r) => [r.method, r.path, r.headers.origin || '']);
  } catch (e) {
    out.error = String(e && e.message || e);
  }
  localStorage.removeItem('kestrine.assistant.endpoints');
  window.__ap = out;
})();
true;
)JS")
        .replace ("PORT", juce::String (port));
}

class Checks final : private webview_test::StagedChecks
{
public:
    Checks (KestrineAudioProcessorEditor& e, std::function<void (bool)> finished)
        : StagedChecks (e, std::move (finished), overallLimitMs)
    {
        const auto mockFile = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("ui/mock/providerMock.mjs");
        mockStarted = port > 0 && mock.start (juce::StringArray { KESTRINE_NODE, mockFile.getFullPathName(), juce::String (port) }, 0);
        report ("the providers' stand-in started", mockStarted);
        begin();
    }

    ~Checks() override
    {
        if (mock.isRunning())
            mock.kill();
    }

private:
    void step() override
    {
        switch (stage)
        {
            case 0: // the page with the engine, and the stand-in listening
            {
                juce::StreamingSocket probe;
                if (! probe.connect ("127.0.0.1", port, 100))
                    return;
                waitForPage ("typeof window.__kestrineAssistant === 'object'");
                break;
            }
            case 1:
                ask (pageScript (port), [this] (const juce::var&)
                     { next(); });
                break;
            case 2:
                awaitSlot ("__ap", [this] (const juce::var& r)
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
        std::cout << "  page: origin " << r["origin"].toString() << ", secure context " << (bool) r["secure"]
                  << ", crypto.randomUUID " << r["randomUUID"].toString() << std::endl;
        if (r["error"].toString().isNotEmpty())
            std::cout << "  page error: " << r["error"].toString() << std::endl;

        const auto* steps = r["anthropicSteps"].getArray();
        const auto stepsText = juce::JSON::toString (r["anthropicSteps"], true);
        std::cout << "  steps: " << stepsText << std::endl;
        const bool toolDone = steps != nullptr && steps->size() == 3 && (*steps)[1][2].toString() == "done"
                              && (*steps)[1][3].toString().matchesWildcard ("call-*-*", false)
                              && (*steps)[0][3] == (*steps)[1][3] && (*steps)[2][1].toString() == "Bass is fine.";
        report ("an Anthropic turn ran its tool and got the reply through the client library", toolDone && (int) r["anthropicHistory"] == 4);
        report ("an HTML error page of the OpenAI side is a sentence: " + r["openaiError"].toString(),
                r["openaiError"].toString() == "OpenAI 502: 502 Bad Gateway.");
        report ("an OpenAI turn got its reply with the page's fetch",
                r["openaiReplies"].size() == 1 && r["openaiReplies"][0].toString() == "Hello from the stand-in.");
        report ("both providers listed their models",
                r["models"]["anthropic"].size() == 2 && r["models"]["openai"].size() == 3);

        // The web view asked before each provider request, from the page's own origin.
        const auto origin = r["origin"].toString();
        bool preflightMessages = false, preflightCompletions = false, postsFromOrigin = true;
        int posts = 0;
        if (auto* requests = r["requests"].getArray())
            for (const auto& q : *requests)
            {
                const auto method = q[0].toString(), path = q[1].toString(), from = q[2].toString();
                if (method == "OPTIONS" && path == "/v1/messages" && from == origin)
                    preflightMessages = true;
                if (method == "OPTIONS" && path == "/v1/chat/completions" && from == origin)
                    preflightCompletions = true;
                if (method == "POST" && path.startsWith ("/v1/"))
                {
                    ++posts;
                    postsFromOrigin = postsFromOrigin && from == origin;
                }
            }
        std::cout << "  requests: " << juce::JSON::toString (r["requests"], true).substring (0, 600) << std::endl;
        report ("the web view sent cross-origin preflights for both providers", preflightMessages && preflightCompletions);
        report ("every provider request came from the page's own origin", posts >= 4 && postsFromOrigin);
    }

    const int port = webview_test::freePort();
    juce::ChildProcess mock;
    bool mockStarted = false;
};

} // namespace

int main (int argc, char* argv[])
{
    return webview_test::runHost (argc, argv, { "KestrineAssistantProviderCheck", -1.0f, [] (auto&, auto& editor, const juce::File&, auto finished)
                                                { return std::make_shared<Checks> (editor, std::move (finished)); } });
}
