// Stop pressed while a Live tool writes, on both providers, against the real Remote Script in the
// fake Live: what landed keeps its cards, the cards say what Live holds, their Undo puts the set
// back, and the next turn's model reads what the stopped call changed.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startProviderMock, type MockReply, type ProviderMock } from "../../../mock/providerMock.mjs";
import { stoppedHistory } from "../abort";
import type { ProviderEndpoints } from "../endpoints";
import { runAssistantTurn } from "../turn";
import type { AssistantAgent, ChangeRecord, ChatMessage, ProviderHistory, TurnSettings } from "../types";
import { makeLiveCall, type NativeLive, type Obj } from "./live";
import { stateAsCardsSay } from "./cardsSay";
import { FakeLive } from "../../../test/liveHarness";
import { liveTools } from "./liveTools";
import { undoCard, WriteRecorder } from "./recorder";

vi.mock("../../bridge/native", () => ({ traceLine: () => {} }));

/** Holds Live's answer to the nth command of a type until released: the write has landed, the
 * page has not heard so yet. */
class HeldAnswer {
  private seen = 0;
  private arrive!: () => void;
  readonly reached = new Promise<void>((resolve) => (this.arrive = resolve));
  private open!: () => void;
  private readonly released = new Promise<void>((resolve) => (this.open = resolve));

  constructor(
    private readonly type: string,
    private readonly nth: number,
  ) {}

  async pass(type: string): Promise<void> {
    if (type !== this.type || ++this.seen !== this.nth) return;
    this.arrive();
    await this.released;
  }

  release(): void {
    this.open();
  }
}

let fake: FakeLive;
let mock: ProviderMock;
let endpoints: ProviderEndpoints;
let held: HeldAnswer | null = null;
let before: Obj;

const native: NativeLive = async (type, params) => {
  const reply = await fake.native(type, params);
  await held?.pass(type);
  return reply;
};
const live = makeLiveCall(native);
const recorder = new WriteRecorder(live);
const agent: AssistantAgent = {
  name: "the Test Assistant",
  system: (_n, context) => `You mix.\n${context}`,
  tools: () => recorder.guard(liveTools(recorder.call)),
  around: recorder,
  trace: () => {},
  subscriptionNote: "",
};

beforeAll(async () => {
  fake = new FakeLive("tools");
  mock = await startProviderMock();
  endpoints = { anthropic: mock.url, openai: mock.url, anthropicRetries: 0 };
});
afterAll(async () => {
  await fake.close();
  await mock.close();
});
beforeEach(async () => {
  mock.reset();
  held = null;
  before = await fake.state();
});

const settings = (provider: string): TurnSettings => ({ provider, apiKey: "sk-ant-test", model: "claude-test", openaiKey: "sk-test", openaiModel: "gpt-test" });

function callReply(provider: string, id: string, name: string, input: Obj): MockReply {
  if (provider === "anthropic") {
    return {
      json: {
        id: "msg_1", type: "message", role: "assistant", model: "claude-test", stop_reason: "tool_use", stop_sequence: null,
        usage: { input_tokens: 10, output_tokens: 5 }, content: [{ type: "tool_use", id, name, input }],
      },
    };
  }
  return {
    json: {
      id: "chatcmpl-1", object: "chat.completion", created: 1, model: "gpt-test",
      choices: [{ index: 0, message: { role: "assistant", content: null, refusal: null, tool_calls: [{ id, type: "function", function: { name, arguments: JSON.stringify(input) } }] }, finish_reason: "tool_calls" }],
    },
  };
}

/** What the model read for the call with that id in the request the provider received last. */
function answerRead(provider: string, id: string): string {
  const posts = mock.requests.filter((r) => r.method === "POST");
  const messages = (posts[posts.length - 1].body as { messages: Obj[] }).messages;
  if (provider === "openai") return String(messages.find((m) => m.role === "tool" && m.tool_call_id === id)?.content);
  const blocks = messages.flatMap((m) => (Array.isArray(m.content) ? (m.content as Obj[]) : []));
  return String(blocks.find((b) => b.type === "tool_result" && b.tool_use_id === id)?.content);
}

const asCardsSay = (cards: ChangeRecord[]) => stateAsCardsSay(before, cards);

describe.each(["anthropic", "openai"] as const)("Stop while a Live tool writes, on %s", (provider) => {
  it.each([
    {
      what: "during its one write: the fader move landed and keeps its card",
      tool: "mixer",
      input: { changes: [{ track: "Kick", volume_db: -8 }] },
      hold: ["set_track_volume", 1] as const,
      status: "done",
      writes: 1,
      told: /Kick volume 0\.0 dB → -8\.0 dB/,
    },
    {
      what: "between the writes of an eq band: the two that landed keep their rows, the rest is not written",
      tool: "eq",
      input: { track: "Bass", bands: [{ type: "bell", hz: 3000, gain_db: -3, q: 2 }] },
      hold: ["set_device_parameter", 3] as const,
      status: "failed",
      writes: 3,
      told: /^Error: Stopped before the next write\. Already changed in Live, each with Undo on its card: Bass · EQ Eight .*Frequency/,
    },
  ])("$what", async ({ tool, input, hold, status, writes, told }) => {
    held = new HeldAnswer(hold[0], hold[1]);
    mock.queue(provider, [callReply(provider, "call_stop_1", tool, input)]);
    const controller = new AbortController();
    const steps: ChatMessage[] = [];
    const turn = runAssistantTurn(settings(provider), null, "Pull the kick down — ça va 🎛️", "Context.", (m) => steps.push(m), {
      agent,
      endpoints,
      signal: controller.signal,
    }).then(
      () => null,
      (e: unknown) => e,
    );
    await held.reached;
    controller.abort();
    held.release();
    const stopped = (await turn) as Error;
    expect(stopped.name).toBe("AbortError");

    // The step's end still came, with its cards; Live got no write after Stop.
    const end = steps.filter((s) => s.role === "tool" && s.status !== "running");
    expect(end).toHaveLength(1);
    expect(end[0].status).toBe(status);
    const cards = end[0].writes as ChangeRecord[];
    expect(cards.length).toBeGreaterThan(0);
    expect(cards.every((c) => c.ok)).toBe(true);
    expect(fake.sent.filter((s) => s.type.startsWith("set_")).length).toBe(writes);
    expect(await fake.state()).toEqual(asCardsSay(cards));

    // The next turn continues from the stopped one: the provider takes the history, and the model
    // reads what the call changed.
    const history = stoppedHistory(stopped) as ProviderHistory;
    expect(history.provider).toBe(provider);
    await runAssistantTurn(settings(provider), history, "What did you change?", "Context.", () => {}, { agent, endpoints });
    expect(answerRead(provider, "call_stop_1")).toMatch(told);

    for (const card of [...cards].reverse()) await undoCard(live, card);
    expect(await fake.state()).toEqual(before);
    fake.sent.length = 0;
  });
});

describe.each(["anthropic", "openai"] as const)("Stop with calls still to run, on %s", (provider) => {
  it("every call is answered: the one that ran with what it did, the next as not run", async () => {
    held = new HeldAnswer("set_track_volume", 1);
    const reply = callReply(provider, "call_a", "mixer", { changes: [{ track: "Snare", volume_db: -9 }] });
    // Two calls in one reply: the second never runs.
    const json = reply.json as Obj;
    if (provider === "anthropic") (json.content as Obj[]).push({ type: "tool_use", id: "call_b", name: "mixer", input: { changes: [{ track: "Kick", mute: true }] } });
    else (((json.choices as Obj[])[0].message as Obj).tool_calls as Obj[]).push({ id: "call_b", type: "function", function: { name: "mixer", arguments: '{"changes":[{"track":"Kick","mute":true}]}' } });
    mock.queue(provider, [reply]);
    const controller = new AbortController();
    const steps: ChatMessage[] = [];
    const turn = runAssistantTurn(settings(provider), null, "Fix it", "Context.", (m) => steps.push(m), { agent, endpoints, signal: controller.signal }).catch((e: unknown) => e);
    await held.reached;
    controller.abort();
    held.release();
    const history = stoppedHistory(await turn) as ProviderHistory;
    await runAssistantTurn(settings(provider), history, "Go on", "Context.", () => {}, { agent, endpoints });
    expect(answerRead(provider, "call_a")).toMatch(/Snare volume -6\.0 dB → -9\.0 dB/);
    expect(answerRead(provider, "call_b")).toMatch(/^Not run: the producer pressed Stop/);
    expect(steps.filter((s) => s.role === "tool").map((s) => [s.text, s.status])).toEqual([
      ["mixer", "running"],
      ["mixer", "done"],
    ]);
    const cards = steps[1].writes as ChangeRecord[];
    expect(await fake.state()).toEqual(asCardsSay(cards));
    for (const card of cards) await undoCard(live, card);
    expect(await fake.state()).toEqual(before);
    fake.sent.length = 0;
  });
});
