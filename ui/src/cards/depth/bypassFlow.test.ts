// Bypass my chain from start to end against the real Remote Script in the fake Live: it changes
// nothing in Live while something else plays instead of what Live sends, and judges the rest on
// stretches of frames.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { SpectrumFrame } from "../../bridge/frames";
import { FakeLive } from "../../../test/liveHarness";
import type { Obj } from "../../assistant/tools/live";
import { bypassChain, bypassStore, putBackChain, refusalText, type BypassDeps } from "./bypassState";
import type { Command } from "./liveOps";

const TRACK = "Vocal «ליד» 声 🎤";
const SCENARIO = 'the built-in scenario "Kick and bass cancelling"';

let live: FakeLive;
let command: Command;
let sent: string[];

beforeEach(async () => {
  live = new FakeLive("studio");
  sent = [];
  command = async (type, params = {}) => {
    sent.push(type);
    const reply = await live.native(type, params as Obj);
    return { ok: reply?.ok === true, rttMs: 0, error: reply?.error ?? "", result: reply?.result ?? null };
  };
  expect((await command("set_track_name", { track_index: 5, name: TRACK })).ok).toBe(true);
  sent = [];
  bypassStore.update({ kind: "idle" });
});

afterEach(async () => {
  await live.close();
});

const chain = async () => ((await live.state()).tracks as { devices: unknown[] }[])[5].devices;

const frame = (db: number): SpectrumFrame => ({ avg: new Float32Array(513).fill(db), sampleRate: 48000, block: 1024 }) as SpectrumFrame;

/**
 * A run in which `replacement` says what plays instead of Live at each check (by its number), and
 * each stretch heard holds `counts[n]` frames.
 */
function deps(replacement: (check: number) => string, counts = [10, 10]): BypassDeps {
  let checks = 0;
  let stretches = 0;
  return {
    command,
    spectrum: () => frame(-30),
    listen: async () => Array.from({ length: counts[stretches++] ?? 0 }, () => frame(-30)),
    wait: async () => {},
    replacement: () => replacement(checks++),
    trace: () => {},
    showBefore: () => {},
  };
}

describe("Bypass my chain while something else plays instead of Live", () => {
  it.each([
    { name: "a scenario from the start", replacement: () => SCENARIO },
    { name: "the Pink noise from the start", replacement: () => "the Bands card's Pink noise" },
    { name: "a scenario switched on while the chain was heard", replacement: (n: number) => (n === 0 ? "" : SCENARIO) },
  ])("refuses and changes nothing in Live: $name", async ({ replacement }) => {
    const was = await chain();
    await bypassChain(TRACK, deps(replacement));
    const s = bypassStore.get();
    expect(s.kind).toBe("note");
    expect(s.kind === "note" && s.text).toMatch(/^Kestrine hears .* instead of what Live sends, so switching your chain off would show nothing; nothing was changed in Live\. Turn it off first\.$/);
    expect(sent.filter((t) => t === "set_devices_enabled")).toEqual([]);
    expect(await chain()).toEqual(was);
  });

  it("says so when a scenario begins while the chain is off, and still puts it back", async () => {
    const was = await chain();
    await bypassChain(TRACK, deps((n) => (n < 2 ? "" : SCENARIO)));
    const s = bypassStore.get();
    expect(s.kind === "done" && s.text).toBe(
      'The built-in scenario "Kick and bass cancelling" began playing instead of what Live sends while the chain was off, so there is nothing to compare.',
    );
    expect(await chain()).not.toEqual(was);
    await putBackChain({ command, trace: () => {} });
    expect(await chain()).toEqual(was);
  });

  it("switches nothing off when too few frames arrive to hear the chain", async () => {
    const was = await chain();
    await bypassChain(TRACK, deps(() => "", [2, 10]));
    expect(bypassStore.get()).toEqual({ kind: "note", text: "Too few spectrum frames arrived to judge the sound: keep Kestrine's window showing and try again." });
    expect(await chain()).toEqual(was);
  });

  it("writes the refusal as one sentence naming what plays", () => {
    expect(refusalText(SCENARIO)).toBe(
      'Kestrine hears the built-in scenario "Kick and bass cancelling" instead of what Live sends, so switching your chain off would show nothing; nothing was changed in Live. Turn it off first.',
    );
  });
});
