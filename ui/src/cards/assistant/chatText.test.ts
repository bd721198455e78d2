import { afterEach, describe, expect, it, vi } from "vitest";
import { durationText, elapsedText, groupTurns, splitNextLine, tokenText } from "./chatText";

describe("the Next line", () => {
  it.each([
    ["bold Next with a colon and three pieces", "Cut done.\n\n**Next:** Tame the vocal | Check kick | Compare A", "Cut done.", ["Tame the vocal", "Check kick", "Compare A"]],
    ["plain Next with a colon, one piece, blank lines after", "Done.\nNext: Loop the drop\n\n  \n", "Done.", ["Loop the drop"]],
    ["asterisks after the colon", "Done.\nNext:** A b | C d", "Done.", ["A b", "C d"]],
    ["bars without a colon", "Done.\nNext Loop the drop | Check the bass", "Done.", ["Loop the drop", "Check the bass"]],
    ["quotes, hyphens and full stops stripped", 'Done.\nNext: "Loop it." | - Solo bass_ | *Mute pads*', "Done.", ["Loop it", "Solo bass", "Mute pads"]],
    ["only the first three pieces", "x\nNext: aa | bb | cc | dd", "x", ["aa", "bb", "cc"]],
    ["one-character and 60-character pieces dropped", `x\nNext: a | ${"y".repeat(60)} | ${"z".repeat(59)}`, "x", ["z".repeat(59)]],
    ["any case", "x\nNEXT: Ask again", "x", ["Ask again"]],
  ])("%s", (_what, text, body, next) => {
    expect(splitNextLine(text)).toEqual({ body, next });
  });

  it.each([
    ["a sentence that starts with Next", "Cut the pads.\nNext, loop the drop."],
    ["a Next line followed by more text", "Next: A b | C d\nThat is all."],
    ["pieces that are all too short", "x\nNext: a | b"],
    ["a word that only starts with Next", "x\nNextly: a b | c d"],
    ["no Next line", "Just a reply."],
    ["an empty reply", ""],
  ])("not taken: %s", (_what, text) => {
    expect(splitNextLine(text)).toEqual({ body: text, next: [] });
  });
});

describe("durations", () => {
  it.each([
    [0, "0 ms"],
    [412.4, "412 ms"],
    [999.4, "999 ms"],
    [999.6, "1.0s"],
    [1000, "1.0s"],
    [28449, "28.4s"],
    [59949, "59.9s"],
    [59960, "1m 00s"],
    [60000, "1m 00s"],
    [65400, "1m 05s"],
    [119_400, "1m 59s"],
    [119_600, "2m 00s"],
    [3_600_000, "60m 00s"],
  ])("%d ms reads %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it.each([
    [0, ""],
    [999, ""],
    [1000, "1s"],
    [59_999, "59s"],
    [60_000, "1:00"],
    [125_000, "2:05"],
  ])("the thinking clock at %d ms reads %j", (ms, text) => {
    expect(elapsedText(ms)).toBe(text);
  });

  it.each([
    [0, "0"],
    [820, "820"],
    [999, "999"],
    [1000, "1.0k"],
    [41_200, "41.2k"],
    [41_249, "41.2k"],
    [41_250, "41.3k"],
  ])("token count %d reads %s", (n, text) => {
    expect(tokenText(n)).toBe(text);
  });
});

describe("turns", () => {
  it("a user message starts a turn; a first message of another kind starts one without an ask", () => {
    const turns = groupTurns([
      { role: "assistant", text: "left over" },
      { role: "user", text: "Fix it" },
      { role: "tool", id: "s1", text: "get_mix", status: "done" },
      { role: "assistant", text: "Done" },
      { role: "user", text: "Again" },
    ]);
    expect(turns.map((t) => [t.start, t.ask?.text ?? null, t.replies.map((r) => r.text), t.steps.map((s) => s.id)])).toEqual([
      [0, null, ["left over"], []],
      [1, "Fix it", ["Done"], ["s1"]],
      [4, "Again", [], []],
    ]);
  });
});

describe("change ids", () => {
  afterEach(() => vi.unstubAllGlobals());
  // Each fresh import of the module stands for one page load.
  const pageLoad = async () => {
    vi.resetModules();
    return import("../../assistant/ids");
  };

  it.each([
    ["with randomUUID", () => {}],
    ["without any crypto", () => vi.stubGlobal("crypto", undefined)],
  ])("%s: a card made after a reload never takes the id of a stored one", async (_what, setUp) => {
    setUp();
    const first = await pageLoad();
    const stored = [first.nextChangeId(), first.nextChangeId()];
    const second = await pageLoad();
    const fresh = [second.nextChangeId(), second.nextChangeId()];
    expect(new Set([...stored, ...fresh]).size).toBe(4);
    expect(fresh.every((id) => !stored.includes(id))).toBe(true);
  });
});
