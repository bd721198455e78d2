// The Live tools against the real Remote Script in the fake Live: the replies they read are the
// script's own, and after every test the set is exactly as it was.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { AssistantTool, ChangeRecord } from "../types";
import { findTrack, makeLiveCall, trackList, type LiveCall, type Obj } from "./live";
import { FakeLive } from "../../../test/liveHarness";
import { liveTools } from "./liveTools";
import { undoCard, WriteRecorder } from "./recorder";

let fake: FakeLive;
let live: LiveCall;
let recorder: WriteRecorder;
let tools: AssistantTool[];
let before: Obj;

beforeAll(() => {
  fake = new FakeLive("tools");
  live = makeLiveCall(fake.native);
  recorder = new WriteRecorder(live);
  tools = recorder.guard(liveTools(recorder.call));
});
afterAll(() => fake.close());
beforeEach(async () => {
  before = await fake.state();
  fake.sent.length = 0;
});
afterEach(async () => {
  expect(await fake.state()).toEqual(before);
});

/** Runs a tool as the chat engine does: the recorder around it; the cards it made. */
async function runTool(name: string, input: Obj): Promise<{ value?: unknown; error?: string; cards: ChangeRecord[] }> {
  const tool = tools.find((t) => t.name === name)!;
  recorder.start(name);
  try {
    const value = await tool.run(input);
    return { value, cards: recorder.finish() };
  } catch (e) {
    return { error: (e as Error).message, cards: recorder.finish() };
  }
}

async function undoAll(cards: ChangeRecord[]) {
  for (const c of [...cards].reverse()) await undoCard(live, c);
}

describe("finding a track", () => {
  it.each([
    ["b", "B-Delay"],
    ["3", "Snare"],
    ["main", "Main"],
    ["return a", "A-Reverb"],
    ["BASS", "Bass"],
  ])("%s is %s", async (text, name) => {
    const list = trackList(await live("get_tracks"));
    expect(findTrack(list, text).name).toBe(name);
  });

  it.each([
    ["ba", '"ba" could be Bass, Bass Synth: name one.'],
    ["flute", 'No track called "flute" (have: Kick, Drums, Snare, Bass, Bass Synth, Vocal, A-Reverb, B-Delay, Main).'],
    ["  ", "Name the track."],
  ])("%j fails with a sentence", async (text, message) => {
    const list = trackList(await live("get_tracks"));
    expect(() => findTrack(list, text)).toThrow(message);
  });
});

describe("transport", () => {
  it.each([
    [4, 4, 32],
    [3, 4, 24],
    [6, 8, 24],
    [7, 8, 28],
  ])("play from bar 9 in %i/%i starts at beat %i", async (n, d, beats) => {
    await fake.edit({ song: { signature_numerator: n, signature_denominator: d } });
    const r = await runTool("transport", { action: "play", bar: 9 });
    expect(r.error).toBeUndefined();
    expect(fake.sent.find((s) => s.type === "play_from")?.params).toEqual({ beats });
    expect((await fake.state()).song).toMatchObject({ current_song_time: beats, is_playing: true });
    await fake.edit({ song: { ...(before.song as Obj) } });
  });

  it("a loop brace from bar 5 to 9 in 3/4 covers beats 12 to 24", async () => {
    await fake.edit({ song: { signature_numerator: 3, signature_denominator: 4 } });
    await runTool("transport", { action: "loop", from_bar: 5, to_bar: 9 });
    expect((await fake.state()).song).toMatchObject({ loop: true, loop_start: 12, loop_length: 12 });
    await fake.edit({ song: { ...(before.song as Obj) } });
  });
});

describe("mixer and its cards", () => {
  it("volume 10 dB sets +6 and Undo puts the fader back", async () => {
    const r = await runTool("mixer", { changes: [{ track: "Kick", volume_db: 10 }] });
    expect(r.value).toEqual({ done: ["Kick volume 0.0 dB → 6.0 dB"] });
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0]).toMatchObject({ place: "Kick", tool: "mixer", ok: true, changes: [{ label: "Volume", from: "0.0 dB", to: "6.0 dB" }] });
    expect(await undoCard(live, r.cards[0])).toBe("Put back as it was.");
  });

  it("two changes of one fader make one row whose from is the first value", async () => {
    const r = await runTool("mixer", { changes: [{ track: "Snare", volume_db: -3 }, { track: "Snare", nudge_db: -2 }] });
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0].changes).toHaveLength(1);
    expect(r.cards[0].changes[0]).toMatchObject({ label: "Volume", from: "-6.0 dB", to: "-5.0 dB" });
    await undoAll(r.cards);
  });

  it("Undo after the fader was moved by hand is refused and writes nothing", async () => {
    const r = await runTool("mixer", { changes: [{ track: "Vocal", volume_db: -4, pan: 20, send: "A", send_db: -12 }] });
    expect(r.cards[0].changes.map((c) => c.label)).toEqual(["Volume", "Pan", "Send A-Reverb"]);
    await fake.edit({ fader: "Vocal", value: 0.5 });
    const moved = await fake.state();
    fake.sent.length = 0;
    await expect(undoCard(live, r.cards[0])).rejects.toThrow("Vocal: Volume has been changed since; undo it in Live instead.");
    expect(fake.sent.map((s) => s.type).filter((t) => t.startsWith("set_"))).toEqual([]);
    expect(await fake.state()).toEqual(moved);
    // The producer puts the fader where the assistant left it; Undo then goes through.
    await fake.edit({ fader: "Vocal", value: r.cards[0].changes[0].after as number });
    await undoAll(r.cards);
  });

  it("Undo refuses when the track at that place is another one now", async () => {
    const r = await runTool("mixer", { changes: [{ track: "Kick", mute: true }] });
    const renamed = await live("set_track_name", { track_index: 0, name: "Kick 2" });
    expect(renamed).toMatchObject({ name: "Kick 2" });
    await expect(undoCard(live, r.cards[0])).rejects.toThrow(/^Kick: the track Kick has moved or been renamed since/);
    await live("set_track_name", { track_index: 0, name: "Kick" });
    await undoAll(r.cards);
  });

  it("a nudge on a fader at -inf dB is refused without a write", async () => {
    const r = await runTool("mixer", { changes: [{ track: "Bass Synth", nudge_db: -2 }] });
    expect(r.error).toBe("Bass Synth is at -inf dB, so a nudge has nothing to start from: give volume_db instead.");
    expect(r.cards).toEqual([]);
  });

  it("a batch whose second target is missing leaves no net change and a failed card", async () => {
    const r = await runTool("mixer", { changes: [{ track: "Kick", volume_db: -3, mute: true }, { track: "Flute", volume_db: -3 }] });
    expect(r.error).toMatch(/^No track called "Flute"/);
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0].ok).toBe(false);
    expect(r.cards[0].error).toMatch(/earlier changes of this call were put back/);
  });

  it("a write Live refuses half way puts the earlier writes back", async () => {
    const r = await runTool("mixer", { changes: [{ track: "Kick", volume_db: -3 }, { track: "Snare", send: "B", send_db: -10 }, { track: "Main", send: "A", send_db: -10 }] });
    expect(r.error).toBe("Main has no send 0");
    expect(r.cards.every((c) => !c.ok)).toBe(true);
  });
});

describe("eq", () => {
  it("two bells at 250 Hz use two bands, each a card row, and Undo puts both back", async () => {
    const r = await runTool("eq", { track: "Bass", bands: [{ hz: 250, gain_db: -3 }, { hz: 250, gain_db: -2, q: 2 }] });
    expect(r.error).toBeUndefined();
    const lines = (r.value as { bands: string[] }).bands;
    expect(lines[0]).toMatch(/^band 2: bell 250 Hz -3\.0 dB \(was 250 Hz 0\.0 dB\)$/);
    expect(lines[1]).toMatch(/^band 5: bell 250 Hz -2\.0 dB Q 2\.0\d* \(was off\)$/);
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0].place).toBe("Bass · EQ Eight");
    await undoAll(r.cards);
  });

  it("a new EQ Eight lands directly before this track's Kestrine and Undo removes it", async () => {
    const r = await runTool("eq", { track: "Kick", bands: [{ type: "high_pass", hz: 40 }] });
    expect(r.error).toBeUndefined();
    const kick = ((await fake.state()).tracks as Obj[])[0];
    expect((kick.devices as Obj[]).map((d) => d.name)).toEqual(["EQ Eight", "Kestrine Kick"]);
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0].loaded).toMatchObject({ index: 0, name: "EQ Eight" });
    expect(await undoCard(live, r.cards[0])).toBe("Removed the EQ Eight.");
  });

  it("an unknown band type writes nothing", async () => {
    const r = await runTool("eq", { track: "Bass", bands: [{ type: "tilt", hz: 250 }] });
    expect(r.error).toBe("Unknown band type tilt");
    expect(r.cards).toEqual([]);
  });
});
