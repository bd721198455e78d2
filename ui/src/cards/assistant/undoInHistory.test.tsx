// @vitest-environment jsdom
// An Undo on a change card reaches the history the next request carries, in each provider's form.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setCardUndo } from "../../assistant/cardUndo";
import type { ChangeRecord, ProviderHistory } from "../../assistant/types";
import { normalizeAssistantSettings } from "../../bridge/assistantSettings";
import { withUndoNote } from "../../assistant/undoHistory";
import type { RunTurn } from "./ChatPanel";
import { readStoredChat, writeStoredChat } from "./storedChat";
import { KestrineAssistant } from "./KestrineAssistant";

afterEach(cleanup);

const fader: ChangeRecord = {
  id: "w-undo-1",
  place: "Voix lead 主唱 🎤",
  tool: "set_mixer",
  ok: true,
  changes: [{ label: "Volume", from: "-6.0 dB", to: "-9.0 dB" }],
};

/** The histories each turn was given; the first turn moves the fader and ends with the model's words. */
function turns(provider: "anthropic" | "openai") {
  const given: ProviderHistory[] = [];
  const runTurn: RunTurn = async (_settings, history, text, _context, onStep) => {
    given.push(structuredClone(history));
    if (given.length === 1) {
      onStep({ role: "tool", id: "s1", text: "set_mixer", status: "done", result: "Vocal volume -6.0 dB → -9.0 dB", writes: [fader] });
      onStep({ role: "assistant", text: "Baissé." });
      const messages =
        provider === "anthropic"
          ? [
              { role: "user", content: text },
              { role: "assistant", content: [{ type: "tool_use", id: "t1", name: "set_mixer", input: {} }] },
              { role: "user", content: [{ type: "tool_result", tool_use_id: "t1", content: "Vocal volume -6.0 dB → -9.0 dB" }] },
              { role: "assistant", content: [{ type: "text", text: "Baissé." }] },
            ]
          : [
              { role: "user", content: text },
              { role: "assistant", content: null, tool_calls: [{ id: "c1", type: "function", function: { name: "set_mixer", arguments: "{}" } }] },
              { role: "tool", tool_call_id: "c1", content: "Vocal volume -6.0 dB → -9.0 dB" },
              { role: "assistant", content: "Baissé." },
            ];
      return { provider, messages };
    }
    onStep({ role: "assistant", text: "D'accord." });
    return history;
  };
  return { given, runTurn };
}

const settle = () => act(async () => {});

async function ask(container: HTMLElement, text: string) {
  const input = container.querySelector(".chat__input") as HTMLTextAreaElement;
  fireEvent.change(input, { target: { value: text } });
  fireEvent.click(container.querySelector(".chat__send") as HTMLButtonElement);
  await settle();
}

const lastWords = (h: ProviderHistory) => JSON.stringify(h.provider === "subscription" ? h : h.messages.at(-1));

describe("Undo in the model's history", () => {
  it.each([
    ["Anthropic", "anthropic" as const, { apiKey: "sk-ant-0123456789abcdef" }],
    ["OpenAI", "openai" as const, { openaiKey: "sk-0123456789abcdefghij" }],
  ])("%s: the next request says the change was put back, or that its Undo failed", async (_name, provider, keys) => {
    for (const undo of ["works", "fails"] as const) {
      setCardUndo(() => (undo === "works" ? Promise.resolve("Put back as it was.") : Promise.reject(new Error("Live did not answer in time."))));
      const { given, runTurn } = turns(provider);
      const settings = normalizeAssistantSettings({ provider, ...keys });
      const { container, unmount } = render(
        <KestrineAssistant settings={settings} context={() => ""} onSetup={() => {}} listening={[]} live="" selected="" instance="" runTurn={runTurn} />,
      );
      await settle();
      await ask(container, "Baisse la voix");
      fireEvent.click(container.querySelector(".acard__undo") as HTMLButtonElement);
      await settle();
      await ask(container, "Et maintenant ?");

      expect(given).toHaveLength(2);
      const said = lastWords(given[1]);
      expect(said).toContain("[Undo on a change card] The producer pressed Undo on the change set_mixer made on Voix lead 主唱 🎤");
      if (undo === "works") expect(said).toContain("it was put back: Volume back to -6.0 dB from -9.0 dB. Put back as it was.");
      else expect(said).toContain("the Undo failed: Live did not answer in time. The change may still hold");
      // What the first turn left is still there, before the note.
      expect(given[1].provider).toBe(provider);
      expect(JSON.stringify(given[1])).toContain("Vocal volume -6.0 dB → -9.0 dB");
      unmount();
    }
  });
});

describe("a stored chat with an Undo in its history", () => {
  const note = "[Undo on a change card] Vocal volume back to -6.0 dB — ça tient 🎚️.";
  it.each([
    [
      "Anthropic",
      {
        provider: "anthropic" as const,
        messages: [
          { role: "user", content: "Baisse la voix" },
          { role: "assistant", content: [{ type: "tool_use", id: "t1", name: "set_mixer", input: {} }] },
          { role: "user", content: [{ type: "tool_result", tool_use_id: "t1", content: "Vocal volume -6.0 dB → -9.0 dB" }] },
          { role: "assistant", content: [{ type: "text", text: "Baissé." }] },
        ],
      },
    ],
    ["OpenAI", { provider: "openai" as const, messages: [{ role: "user", content: "Baisse la voix" }, { role: "assistant", content: "Fait." }] }],
  ])("loads again, note and all (%s)", (_what, h) => {
    const history = withUndoNote(h, note);
    const text = writeStoredChat({ v: 1, messages: [{ role: "user", text: "Baisse la voix" }], history, cards: { w1: null }, cardNotes: { w1: "Put back." } });
    expect(readStoredChat(text)?.history).toEqual(history);
    expect(JSON.parse(text).history).toEqual(history);
  });
});
