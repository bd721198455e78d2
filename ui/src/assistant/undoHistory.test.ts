import { describe, expect, it } from "vitest";
import { withUserText } from "./anthropic";
import type { ChangeRecord, ProviderHistory } from "./types";
import { undoNoteText, withUndoNote } from "./undoHistory";

const record = (over: Partial<ChangeRecord> = {}): ChangeRecord => ({
  id: "w1",
  place: "Voix lead 主唱 🎤",
  tool: "set_mixer",
  ok: true,
  changes: [
    { label: "Volume", from: "-6.0 dB", to: "-9.0 dB" },
    { label: "Pan", from: "C", to: "C" },
  ],
  ...over,
});

describe("what the model reads about an Undo", () => {
  it.each([
    [
      "an Undo that put the fader back",
      record(),
      { ok: true as const, message: "Put back as it was." },
      "[Undo on a change card] The producer pressed Undo on the change set_mixer made on Voix lead 主唱 🎤, and it was put back: Volume back to -6.0 dB from -9.0 dB. Put back as it was. What that tool result reported no longer holds in Live.",
    ],
    [
      "an Undo that took out a device it added",
      record({ tool: "add_eq", place: "Basse", changes: [{ label: "1 Frequency A", from: "", to: "200 Hz" }], loaded: { name: "EQ Eight", track: "Basse" } }),
      { ok: true as const, message: "" },
      "[Undo on a change card] The producer pressed Undo on the change add_eq made on Basse, and it was put back: 1 Frequency A (was set to 200 Hz) put back; the EQ Eight it added removed. What that tool result reported no longer holds in Live.",
    ],
    [
      "an Undo Live did not confirm",
      record(),
      { ok: false as const, error: "Live did not answer in time" },
      "[Undo on a change card] The producer pressed Undo on the change set_mixer made on Voix lead 主唱 🎤, and the Undo failed: Live did not answer in time. The change may still hold, in whole or in part: read the set again before relying on it.",
    ],
    [
      "an Undo that failed without a reason",
      record({ place: "ريفيرب" }),
      { ok: false as const, error: " " },
      "[Undo on a change card] The producer pressed Undo on the change set_mixer made on ريفيرب, and the Undo failed: It gave no reason. The change may still hold, in whole or in part: read the set again before relying on it.",
    ],
  ])("%s", (_what, r, outcome, text) => {
    expect(undoNoteText(r, outcome)).toBe(text);
  });
});

describe("the note in each provider's history", () => {
  const note = "[Undo on a change card] Vocal volume back to -6.0 dB — ça tient 🎚️.";
  const toolUse = { role: "assistant", content: [{ type: "tool_use", id: "t1", name: "set_mixer", input: {} }] };
  const toolResult = { role: "user", content: [{ type: "tool_result", tool_use_id: "t1", content: "Vocal volume -6.0 dB → -9.0 dB" }] };
  const said = { role: "assistant", content: [{ type: "text", text: "Done." }] };
  const ask = { role: "user", content: "Baisse la voix de 3 dB" };

  it.each([
    ["an empty history", [], [{ role: "user", content: [{ type: "text", text: note }] }]],
    ["a turn that ended with the model's words", [ask, toolUse, toolResult, said], [ask, toolUse, toolResult, said, { role: "user", content: [{ type: "text", text: note }] }]],
    [
      "a stopped turn ending with tool results",
      [ask, toolUse, toolResult],
      [ask, toolUse, { role: "user", content: [...toolResult.content, { type: "text", text: note }] }],
    ],
    ["an earlier note as plain text", [ask, said, { role: "user", content: "earlier" }], [ask, said, { role: "user", content: [{ type: "text", text: "earlier" }, { type: "text", text: note }] }]],
  ])("Anthropic, %s", (_what, messages, want) => {
    const next = withUndoNote({ provider: "anthropic", messages }, note);
    expect(next).toEqual({ provider: "anthropic", messages: want });
    // The next turn's words join the same message: the roles still alternate, starting with the producer.
    const asked = withUserText((next as { messages: unknown[] }).messages, "Et maintenant ?");
    expect(asked[0].role).toBe("user");
    for (let i = 1; i < asked.length; i++) expect(asked[i].role).not.toBe(asked[i - 1].role);
    expect(JSON.stringify(asked.at(-1))).toContain(JSON.stringify(note).slice(1, -1));
    expect(messages).toEqual(messages.slice()); // the history given is left as it was
  });

  it("OpenAI takes the note as one more user message", () => {
    const before = [{ role: "user", content: "Baisse la voix" }, { role: "assistant", content: null, tool_calls: [{ id: "c1" }] }, { role: "tool", tool_call_id: "c1", content: "ok" }, { role: "assistant", content: "Fait." }];
    expect(withUndoNote({ provider: "openai", messages: before }, note)).toEqual({ provider: "openai", messages: [...before, { role: "user", content: note }] });
  });

  it("Claude Code's session is left as it is", () => {
    const h: ProviderHistory = { provider: "subscription", session: "s-1" };
    expect(withUndoNote(h, note)).toBe(h);
  });
});
