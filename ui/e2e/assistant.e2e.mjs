import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startProviderMock } from "../mock/providerMock.mjs";
import { launchBrowser, openPage } from "./harness.mjs";

// The providers' stand-in listens on a port of its own, so each provider request from the page
// goes through Chromium's cross-origin checks, preflight included.
let browser;
let mock;
before(async () => {
  browser = await launchBrowser();
  mock = await startProviderMock();
});
after(async () => {
  await browser?.close();
  await mock?.close();
});

test("a turn on each provider reaches the stand-in across origins, with a stand-in tool run in the page", async () => {
  const { page, errors, context } = await openPage(browser);
  await page.waitForFunction(() => typeof window.__kestrineAssistant === "object");
  // Provider addresses are read at each turn.
  await page.evaluate((url) => localStorage.setItem("kestrine.assistant.endpoints", JSON.stringify({ anthropic: url, openai: url, anthropicRetries: 0 })), mock.url);
  mock.queue("anthropic", [
    { json: { id: "m1", type: "message", role: "assistant", model: "m", stop_reason: "tool_use", stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 }, content: [{ type: "tool_use", id: "tu_1", name: "ok", input: {} }] } },
  ]);
  const out = await page.evaluate(async () => {
    const agent = {
      name: "check",
      system: (_n, c) => c,
      tools: () => [{ name: "ok", description: "answers", input_schema: { type: "object" }, run: () => ({ fine: true }) }],
      around: { start() {}, finish() { return []; } },
      trace() {},
      subscriptionNote: "",
    };
    const settings = { provider: "anthropic", apiKey: "sk-ant-check", model: "c", openaiKey: "sk-check", openaiModel: "g" };
    const steps = [];
    await window.__kestrineAssistant.runAssistantTurn(settings, null, "Hi", "ctx", (m) => steps.push(m), { agent });
    await window.__kestrineAssistant.runAssistantTurn({ ...settings, provider: "openai" }, null, "Hi", "ctx", (m) => steps.push(m), { agent });
    return { origin: location.origin, steps: steps.map((s) => [s.role, s.text, s.status ?? ""]) };
  });
  assert.deepEqual(out.steps, [
    ["tool", "ok", "running"],
    ["tool", "ok", "done"],
    ["assistant", "Hello from the stand-in.", ""],
    ["assistant", "Hello from the stand-in.", ""],
  ]);
  const preflights = mock.requests.filter((r) => r.method === "OPTIONS").map((r) => [r.path, r.headers.origin]);
  assert.deepEqual(preflights.map((p) => p[0]).sort(), ["/v1/chat/completions", "/v1/messages", "/v1/messages"]);
  assert.ok(preflights.every((p) => p[1] === out.origin));
  assert.deepEqual(errors, []);
  await context.close();
});
