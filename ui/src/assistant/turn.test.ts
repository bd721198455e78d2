import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startProviderMock, type MockReply, type ProviderMock } from "../../mock/providerMock.mjs";
import { stoppedError, turnWasStopped, waitUnlessStopped } from "./abort";
import type { ProviderEndpoints } from "./endpoints";
import { runAssistantTurn } from "./turn";
import type { AssistantAgent, AssistantTool, ChatMessage, ProviderHistory, TurnSettings } from "./types";

// vi.waitFor gives up after one second unless told; a loaded machine can need longer.
const WAIT = { timeout: 20000 };

vi.mock("../bridge/native", () => ({ traceLine: () => {} }));

let mock: ProviderMock;
let endpoints: ProviderEndpoints;

beforeAll(async () => {
  mock = await startProviderMock();
  endpoints = { anthropic: mock.url, openai: mock.url, anthropicRetries: 0 };
});
afterAll(() => mock.close());
beforeEach(() => mock.reset());

// Stand-in tools: one that answers, one that throws, one that waits 30 s unless stopped and puts
// Live back when it is.
const ran: string[] = [];
let putBack = false;
const tools: AssistantTool[] = [
  { name: "ok", description: "answers", input_schema: { type: "object" }, run: (input) => (ran.push("ok"), { fine: true, input }) },
  {
    name: "throws",
    description: "fails",
    input_schema: { type: "object" },
    run: () => {
      ran.push("throws");
      throw new Error("Live said no.");
    },
  },
  {
    name: "slow",
    description: "waits",
    input_schema: { type: "object" },
    run: async (_input, context) => {
      ran.push("slow");
      const whole = await waitUnlessStopped(30000, context?.signal);
      if (!whole) {
        putBack = true;
        throw stoppedError();
      }
      return "waited";
    },
  },
];

const agent: AssistantAgent = {
  name: "the Test Assistant",
  system: (_n, context) => `You test.\n${context}`,
  tools: () => tools,
  around: { start: () => {}, finish: () => [] },
  trace: () => {},
  subscriptionNote: "",
};

const settings = (provider: string): TurnSettings => ({ provider, apiKey: "sk-ant-test", model: "claude-test", openaiKey: "sk-test", openaiModel: "gpt-test" });

// --- Hand-written replies in the providers' documented shapes --------------------------------------

const usage = { input_tokens: 100, output_tokens: 20, cache_read_input_tokens: 5, cache_creation_input_tokens: 1 };
function aMessage(content: unknown[], stop_reason: string): MockReply {
  return { json: { id: "msg_1", type: "message", role: "assistant", model: "claude-test", content, stop_reason, stop_sequence: null, usage } };
}
const aText = (text: string, stop = "end_turn") => aMessage([{ type: "text", text }], stop);
const aUse = (id: string, name: string, input: unknown = {}) => ({ type: "tool_use", id, name, input });

function oMessage(message: Record<string, unknown>, finish_reason: string): MockReply {
  return {
    json: {
      id: "chatcmpl-1",
      object: "chat.completion",
      created: 1,
      model: "gpt-test",
      choices: [{ index: 0, message: { role: "assistant", content: null, refusal: null, ...message }, finish_reason }],
      usage: { prompt_tokens: 50, completion_tokens: 7, total_tokens: 57 },
    },
  };
}
const oCall = (id: string, name: string, args: string) => ({ id, type: "function", function: { name, arguments: args } });

async function turn(provider: string, history: ProviderHistory | null, text: string, signal?: AbortSignal) {
  const steps: ChatMessage[] = [];
  const counter = { input: 0, output: 0 };
  const result = await runAssistantTurn(settings(provider), history, text, "Context here.", (m) => steps.push(m), {
    agent,
    endpoints,
    signal,
    usage: counter,
  });
  return { result, steps, usage: counter };
}

const posted = () => mock.requests.filter((r) => r.method === "POST");

beforeEach(() => {
  ran.length = 0;
  putBack = false;
});

describe("a turn over the Messages API", () => {
  it("answers three tool calls (unknown, throwing, ok) in one message, by id, and the provider takes it", async () => {
    mock.queue("anthropic", [
      aMessage([{ type: "text", text: "Checking." }, aUse("tu_1", "nope"), aUse("tu_2", "throws"), aUse("tu_3", "ok", { track: "Bass" })], "tool_use"),
      aText("All three seen.\nNext: a | b"),
    ]);
    const { result, steps, usage: u } = await turn("anthropic", null, "Fix my mix", undefined);
    const second = posted()[1].body.messages;
    expect(second.at(-1)).toEqual({
      role: "user",
      content: [
        { type: "tool_result", tool_use_id: "tu_1", content: "Error: No tool called nope", is_error: true },
        { type: "tool_result", tool_use_id: "tu_2", content: "Error: Live said no.", is_error: true },
        { type: "tool_result", tool_use_id: "tu_3", content: JSON.stringify({ fine: true, input: { track: "Bass" } }) },
      ],
    });
    expect(ran).toEqual(["throws", "ok"]);
    expect(result.provider).toBe("anthropic");
    expect((result as { messages: unknown[] }).messages).toHaveLength(4);
    const finals = steps.filter((s) => s.role === "tool" && s.status !== "running").map((s) => [s.text, s.status]);
    expect(finals).toEqual([["nope", "failed"], ["throws", "failed"], ["ok", "done"]]);
    expect(steps.filter((s) => s.role === "assistant").map((s) => s.text)).toEqual(["Checking.", "All three seen.\nNext: a | b"]);
    expect(u).toEqual({ input: 2 * 106, output: 40 });
    // The request itself: model, tokens, system and tools as the API wants them.
    const first = posted()[0];
    expect(first.body).toMatchObject({ model: "claude-test", max_tokens: 4000, system: "You test.\nContext here." });
    expect(first.body.tools.map((t: { name: string }) => t.name)).toEqual(["ok", "throws", "slow"]);
    expect(first.headers.authorization ?? `Bearer ${first.headers["x-api-key"]}`).toBe("Bearer sk-ant-test");
  });

  it("sends the next request at once after pause_turn, with the content appended and no user message", async () => {
    mock.queue("anthropic", [aMessage([{ type: "text", text: "Still searching" }], "pause_turn"), aText("Done.")]);
    await turn("anthropic", null, "Where's the mud?");
    const [a, b] = posted().map((r) => r.body.messages);
    expect(b).toEqual([...a, { role: "assistant", content: [{ type: "text", text: "Still searching" }] }]);
  });

  const endings: [string, MockReply, string][] = [
    ["cut off at max_tokens with tool calls", aMessage([aUse("tu_9", "ok", { trac: 1 })], "max_tokens"), "Not run: the reply was cut off."],
    ["a refusal that carried a tool call", aMessage([aUse("tu_9", "ok")], "refusal"), "Not run: the reply stopped (refusal)."],
  ];
  it.each(endings)("a reply %s answers its calls without running them, and the next turn is accepted", async (_what, reply, why) => {
    mock.queue("anthropic", [reply]);
    const first = await turn("anthropic", null, "Fix my mix");
    expect(ran).toEqual([]);
    expect(first.steps.find((s) => s.status === "failed")?.result).toBe(why);
    mock.queue("anthropic", [aText("Carrying on.")]);
    const next = await turn("anthropic", first.result, "Go on");
    expect(next.steps.map((s) => s.text)).toEqual(["Carrying on."]);
    const sent = posted().at(-1)!.body.messages;
    expect(sent.at(-1).content.at(-1)).toEqual({ type: "text", text: "Go on" });
  });

  it("keeps an empty or blank reply out of the history, and the next turn is accepted", async () => {
    for (const content of [[], [{ type: "text", text: "  \n" }]]) {
      mock.reset();
      mock.queue("anthropic", [aMessage(content, "end_turn")]);
      const first = await turn("anthropic", null, "Hello");
      expect(first.steps).toEqual([]);
      expect((first.result as { messages: unknown[] }).messages).toEqual([{ role: "user", content: "Hello" }]);
      const next = await turn("anthropic", first.result, "Hello again");
      expect(next.steps.map((s) => s.text)).toEqual(["Hello from the stand-in."]);
    }
  });

  it("ends after the 24th request with its tool results appended, and the next turn is accepted", async () => {
    mock.queue("anthropic", Array.from({ length: 30 }, (_, i) => aMessage([aUse(`tu_${i}`, "ok")], "tool_use")));
    const first = await turn("anthropic", null, "Loop");
    expect(posted()).toHaveLength(24);
    const messages = (first.result as { messages: { role: string; content: { tool_use_id?: string }[] }[] }).messages;
    expect(messages.at(-1)!.content[0].tool_use_id).toBe("tu_23");
    mock.reset();
    const next = await turn("anthropic", first.result, "Stop looping");
    expect(next.steps.map((s) => s.text)).toEqual(["Hello from the stand-in."]);
  });

  it("shows the refusal sentence and ends normally on stop_reason refusal", async () => {
    mock.queue("anthropic", [aMessage([], "refusal")]);
    const { steps } = await turn("anthropic", null, "Something bad");
    expect(steps).toEqual([{ role: "assistant", text: "I can't help with that one." }]);
  });
});

describe("a turn over chat completions", () => {
  it("runs good calls, fails calls whose arguments are not a JSON object without running them, answers every id", async () => {
    mock.queue("openai", [
      oMessage({ tool_calls: [oCall("c1", "throws", ""), oCall("c2", "ok", '{"track": "Pads", '), oCall("c3", "ok", "[1]"), oCall("c4", "ok", '{"track":"Pads"}')] }, "tool_calls"),
      oMessage({ content: "Done." }, "stop"),
    ]);
    const { result, steps, usage: u } = await turn("openai", null, "Cut the pads");
    expect(ran).toEqual(["throws", "ok"]);
    const sent = posted()[1].body.messages;
    expect(sent[0]).toEqual({ role: "system", content: "You test.\nContext here." });
    const answers = sent.filter((m: { role: string }) => m.role === "tool");
    expect(answers.map((m: { tool_call_id: string }) => m.tool_call_id)).toEqual(["c1", "c2", "c3", "c4"]);
    expect(answers[1].content).toMatch(/^Error: Not run: the arguments for ok were not a JSON object/);
    expect(answers[3].content).toBe(JSON.stringify({ fine: true, input: { track: "Pads" } }));
    expect(steps.filter((s) => s.status === "failed").map((s) => s.text)).toEqual(["throws", "ok", "ok"]);
    expect((result as { messages: unknown[] }).messages.every((m) => (m as { role: string }).role !== "system")).toBe(true);
    expect(u).toEqual({ input: 100, output: 14 });
    expect(posted()[0].headers.authorization).toBe("Bearer sk-test");
    expect(posted()[0].body).toMatchObject({ model: "gpt-test", max_completion_tokens: 4000, tool_choice: "auto" });
  });

  it("stores and shows a refusal as the reply, and keeps a reply with no content out of the history", async () => {
    mock.queue("openai", [oMessage({ refusal: "I can't help with that." }, "stop")]);
    const refused = await turn("openai", null, "Bad ask");
    expect(refused.steps).toEqual([{ role: "assistant", text: "I can't help with that." }]);
    expect((refused.result as { messages: unknown[] }).messages.at(-1)).toEqual({ role: "assistant", content: "I can't help with that." });

    mock.queue("openai", [oMessage({ content: null }, "stop")]);
    const empty = await turn("openai", refused.result, "Hm");
    expect((empty.result as { messages: unknown[] }).messages.at(-1)).toEqual({ role: "user", content: "Hm" });
    const next = await turn("openai", empty.result, "Again");
    expect(next.steps.map((s) => s.text)).toEqual(["Hello from the stand-in."]);
  });

  it("answers the calls of a reply cut off at the length limit without running them; the next turn is accepted", async () => {
    mock.queue("openai", [oMessage({ tool_calls: [oCall("c1", "ok", '{"tra')] }, "length")]);
    const first = await turn("openai", null, "Fix");
    expect(ran).toEqual([]);
    expect(first.steps.at(-1)).toMatchObject({ status: "failed", result: "Not run: the reply was cut off." });
    const next = await turn("openai", first.result, "Go on");
    expect(next.steps.map((s) => s.text)).toEqual(["Hello from the stand-in."]);
  });
});

describe("failures and Stop", () => {
  const html502 = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1><p>nginx</p></body></html>";
  const cases: [string, MockReply, RegExp][] = [
    ["anthropic", { status: 429, json: { type: "error", error: { type: "rate_limit_error", message: "Number of request tokens has exceeded your per-minute rate limit" } } }, /^Anthropic 429: Number of request tokens has exceeded your per-minute rate limit\.$/],
    ["anthropic", { status: 502, text: html502, type: "text/html" }, /^Anthropic 502: 502 Bad Gateway\.$/],
    ["openai", { status: 429, json: { error: { message: "Rate limit reached for gpt-test.", type: "requests", param: null, code: "rate_limit_exceeded" } } }, /^OpenAI 429: Rate limit reached for gpt-test\.$/],
    ["openai", { status: 502, text: html502, type: "text/html" }, /^OpenAI 502: 502 Bad Gateway\.$/],
    // A reply cut short on its way: the parser's own words ("Unterminated string…") mean nothing to the producer.
    ["anthropic", { status: 200, text: '{"id":"msg_1","type":"message","content":[{"type":"text","text":"Halb fertig — 半', type: "application/json" }, /^Anthropic answered with something that is not a Messages API reply\.$/],
    ["openai", { status: 200, text: '{"id":"chatcmpl-1","choices":[{"message":{"content":"Halb fertig — 半', type: "application/json" }, /^OpenAI answered with something that is not a chat completion\.$/],
  ];
  it.each(cases)("%s: an error reply becomes a sentence", async (provider, reply, sentence) => {
    mock.queue(provider as "anthropic" | "openai", [reply]);
    await expect(turn(provider, null, "Hi")).rejects.toThrow(sentence);
  });

  it("a provider that cannot be reached fails with a sentence, not a stop", async () => {
    const gone = { anthropic: "http://127.0.0.1:9", openai: "http://127.0.0.1:9", anthropicRetries: 0 };
    for (const provider of ["anthropic", "openai"]) {
      const controller = new AbortController();
      const failure = runAssistantTurn(settings(provider), null, "Hi", "", () => {}, { agent, endpoints: gone, signal: controller.signal });
      await expect(failure).rejects.toThrow(/could not be reached/);
      expect(turnWasStopped(controller.signal)).toBe(false);
    }
  });

  it.each(["anthropic", "openai"])("%s: Stop inside a 30 s tool ends the turn at once, after the tool put Live back", async (provider) => {
    if (provider === "anthropic") mock.queue("anthropic", [aMessage([aUse("tu_1", "slow"), aUse("tu_2", "ok")], "tool_use")]);
    else mock.queue("openai", [oMessage({ tool_calls: [oCall("c1", "slow", "{}"), oCall("c2", "ok", "{}")] }, "tool_calls")]);
    const controller = new AbortController();
    const steps: ChatMessage[] = [];
    const running = runAssistantTurn(settings(provider), null, "Listen", "", (m) => steps.push(m), { agent, endpoints, signal: controller.signal });
    await vi.waitFor(() => expect(ran).toEqual(["slow"]), WAIT);
    const before = steps.length;
    controller.abort();
    await expect(running).rejects.toMatchObject({ name: "AbortError", message: "Stopped" });
    // Only a stop inside the wait puts Live back; a tool left to run out would have gone on to "ok".
    expect(putBack).toBe(true);
    expect(ran).toEqual(["slow"]);
    expect(steps).toHaveLength(before);
    expect(posted()).toHaveLength(1);
  });

  it("Stop during a provider request rejects as stopped", async () => {
    mock.queue("anthropic", [{ ...aText("late"), wait: 3000 }]);
    mock.queue("openai", [{ ...oMessage({ content: "late" }, "stop"), wait: 3000 }]);
    for (const provider of ["anthropic", "openai"]) {
      const controller = new AbortController();
      const running = runAssistantTurn(settings(provider), null, "Hi", "", () => {}, { agent, endpoints, signal: controller.signal });
      setTimeout(() => controller.abort(), 100);
      await expect(running).rejects.toMatchObject({ name: "AbortError", message: "Stopped" });
    }
  });

  it("a history of another provider is not continued", async () => {
    const old: ProviderHistory = { provider: "openai", messages: [{ role: "user", content: "old" }, { role: "assistant", content: "older" }] };
    await turn("anthropic", old, "New");
    expect(posted()[0].body.messages).toEqual([{ role: "user", content: "New" }]);
  });
});

describe("which turn is current", () => {
  it("a newer turn or a new chat aborts the old one and makes it stale; Stop keeps it current", async () => {
    const { TurnTracker } = await import("./turn");
    const tracker = new TurnTracker();
    const first = tracker.start();
    const second = tracker.start();
    expect([first.signal.aborted, first.isCurrent(), second.isCurrent()]).toEqual([true, false, true]);
    tracker.stop();
    expect([second.signal.aborted, second.isCurrent()]).toEqual([true, true]);
    const third = tracker.start();
    tracker.drop();
    expect([third.signal.aborted, third.isCurrent()]).toEqual([true, false]);
  });
});
