import { describe, expect, it } from "vitest";
import type { ChatMessage, ProviderHistory } from "../../assistant/types";
import { chatToMarkdown, INTERRUPTED, readStoredChat, readStoredChatNoted, safeFileName, UNREADABLE_CHAT, writeStoredChat, type StoredChat } from "./storedChat";

const chat = (messages: ChatMessage[], history: ProviderHistory, extra: Partial<StoredChat> = {}): StoredChat => ({
  v: 1,
  messages,
  history,
  cards: {},
  cardNotes: {},
  ...extra,
});

describe("stored chat", () => {
  it("round-trips with cards and notes; a step stored while running reads back failed", () => {
    const messages: ChatMessage[] = [
      { role: "user", text: "Fix it" },
      { role: "tool", id: "call-a-1", text: "eq", status: "done", writes: [{ id: "m-a-1", place: "Pads · EQ Eight", tool: "eq", ok: true, changes: [{ label: "2 Gain", from: "0.0 dB", to: "-2.5 dB" }] }] },
      { role: "tool", id: "call-a-2", text: "mixer", status: "running", detail: "{}" },
    ];
    const text = writeStoredChat(chat(messages, { provider: "anthropic", messages: [{ role: "user", content: "Fix it" }] }, { cards: { "m-a-1": null }, cardNotes: { "m-a-1": "Put back as it was." } }));
    expect(Object.keys(JSON.parse(text))).toEqual(["v", "messages", "history", "cards", "cardNotes"]);
    const back = readStoredChat(text);
    expect(back?.cards).toEqual({ "m-a-1": null });
    expect(back?.cardNotes).toEqual({ "m-a-1": "Put back as it was." });
    expect(back?.messages[1]).toEqual(messages[1]);
    expect(back?.messages[2]).toEqual({ role: "tool", id: "call-a-2", text: "mixer", status: "failed", detail: "{}", result: INTERRUPTED });
  });

  it.each([
    ["not JSON", "{"],
    ["another version", JSON.stringify({ v: 2, messages: [], history: {} })],
    ["messages not a list", JSON.stringify({ v: 1, messages: {}, history: {} })],
    ["no history", JSON.stringify({ v: 1, messages: [] })],
    ["a list", "[]"],
  ])("%s is no stored chat", (_what, text) => {
    expect(readStoredChat(text)).toBeNull();
  });

  describe("a damaged chat is read strictly: what does not fit is left out whole, with a note", () => {
    const card = { id: "m-x-1", place: "Chœur · EQ Eight", tool: "eq", ok: true, changes: [{ label: "2 Gain", from: "0.0 dB", to: "-2.5 dB" }] };
    const ask: ChatMessage = { role: "user", text: "Répare le mix — 低音 🎛️" };
    const step: ChatMessage = { role: "tool", id: "call-x-1", text: "eq", status: "done", writes: [card] };
    const good = { v: 1, messages: [ask, step], history: { provider: "anthropic", messages: [{ role: "user", content: "Répare le mix — 低音 🎛️" }] }, cards: { "m-x-1": card }, cardNotes: { "m-x-1": "تم" } };
    it.each([
      ["the history is null", { history: null }, { history: { provider: "anthropic", messages: [] } }, "what the assistant remembered of the conversation, so it starts afresh"],
      ["an OpenAI history with a tool answer that names no call", { history: { provider: "openai", messages: [{ role: "user", content: "hi" }, { role: "tool", content: "x" }] } }, { history: { provider: "anthropic", messages: [] } }, "what the assistant remembered of the conversation, so it starts afresh"],
      ["a message is not one", { messages: [ask, "eq", { role: "tool", text: 3 }, step] }, { messages: [ask, step] }, "2 messages"],
      ["a step's change record lacks its rows", { messages: [ask, { ...step, writes: [card, { id: "m-x-2", place: "Bass", tool: "mixer", ok: true }] }] }, { messages: [ask, step] }, "1 change card"],
      ["a card's state and a note are not what they should be", { cards: { "m-x-1": card, "m-x-2": null, "m-x-3": { place: 5 } }, cardNotes: { "m-x-1": "تم", "m-x-2": 7 } }, { cards: { "m-x-1": card, "m-x-2": null }, cardNotes: { "m-x-1": "تم" } }, "1 change card; 1 card note"],
      ["cards is a list", { cards: [card] }, { cards: {} }, "1 change card"],
    ])("%s", (_what, damage, kept, left) => {
      const { chat: read, note } = readStoredChatNoted(JSON.stringify({ ...good, ...damage }));
      expect(read).toEqual({ ...good, ...kept });
      expect(note).toBe(`Part of the chat stored with this set was damaged and is left out: ${left}.`);
    });

    it("an intact chat reads with no note, and text that is no chat at all says so", () => {
      expect(readStoredChatNoted(JSON.stringify(good))).toEqual({ chat: good, note: null });
      expect(readStoredChatNoted('{"v":1,"messages":[')).toEqual({ chat: null, note: UNREADABLE_CHAT });
    });
  });

  it("missing cards and notes read as empty", () => {
    expect(readStoredChat(JSON.stringify({ v: 1, messages: [], history: { provider: "openai", messages: [] } }))).toMatchObject({ cards: {}, cardNotes: {} });
  });

  it("a chat over the limit is cut by fifths from the start, the history from a question of the producer on", () => {
    const messages: ChatMessage[] = Array.from({ length: 10 }, (_, i) => ({ role: "user", text: `q${i} ${"x".repeat(100)}` }));
    const history = {
      provider: "anthropic" as const,
      messages: [
        { role: "user", content: "q0" },
        { role: "assistant", content: [{ type: "text", text: "a0" }] },
        { role: "user", content: [{ type: "tool_result", tool_use_id: "t", content: "r" }] },
        { role: "user", content: "q1" },
        { role: "assistant", content: [{ type: "text", text: "a1" }] },
      ],
    };
    const full = writeStoredChat(chat(messages, history), Infinity);
    const text = writeStoredChat(chat(messages, history), full.length - 1);
    expect(text.length).toBeLessThanOrEqual(full.length - 1);
    const back = JSON.parse(text);
    expect(back.messages.map((m: ChatMessage) => m.text.slice(0, 2))).toEqual(["q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9"]);
    // floor(5 / 5) = 1: the first question at or after 1 is "q1" (the tool results are no question).
    expect(back.history.messages[0]).toEqual({ role: "user", content: "q1" });
  });

  it("a subscription history is never cut", () => {
    const messages: ChatMessage[] = Array.from({ length: 6 }, (_, i) => ({ role: "user", text: `q${i} ${"x".repeat(50)}` }));
    const text = writeStoredChat(chat(messages, { provider: "subscription", session: "s-1" }), 200);
    expect(JSON.parse(text).history).toEqual({ provider: "subscription", session: "s-1" });
  });
});

describe("names and the Markdown copy", () => {
  it.each([
    ["Night Drive", "Night Drive"],
    ['a/b\\c:d*e?f"g<h>i|j', "a-b-c-d-e-f-g-h-i-j"],
    ["a//\\b", "a-b"],
    ["..hidden", "hidden"],
    ["   ", "Untitled"],
    ["", "Untitled"],
    ["x".repeat(90), "x".repeat(80)],
  ])("%j is written %j", (text, out) => {
    expect(safeFileName(text)).toBe(out);
  });

  it("writes the chat as a person reads it, without the Next line", () => {
    const md = chatToMarkdown("Kestrine Assistant", "Night Drive", [
      { role: "user", text: "Fix it" },
      { role: "tool", text: "eq", status: "done", result: "r".repeat(200) },
      { role: "tool", text: "mixer", status: "failed", result: "No track called \"Vox\"" },
      { role: "tool", text: "get_mix", status: "done" },
      { role: "assistant", text: "Cut the pads.\nNext: Listen again | Undo it" },
    ]);
    expect(md).toBe(
      [
        "# Kestrine Assistant: Night Drive",
        "",
        "**You:** Fix it",
        "",
        `- ✓ eq: ${"r".repeat(160)}`,
        '- ✗ mixer: No track called "Vox"',
        "- ✓ get_mix",
        "**Kestrine Assistant:** Cut the pads.",
        "",
        "",
      ].join("\n"),
    );
  });
});
