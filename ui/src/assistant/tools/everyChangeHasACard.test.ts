// Every command the real Remote Script declares as a change to the set, sent by a tool, leaves
// a change card whose Undo puts the fake Live back as it was, or is refused before it reaches
// Live. The list of changes comes from the script's own table, so a new one cannot slip through
// without a card. The hand-kept tool lists name real tools.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FilesApi } from "../../bridge/files";
import type { ChangeRecord } from "../types";
import { makeLiveCall, type Obj } from "./live";
import { FakeLive } from "../../../test/liveHarness";
import { listeningTools } from "./listening";
import { liveTools } from "./liveTools";
import { mixTools } from "./mixTools";
import { NEVER_RECORDED, RECORDED, REFUSED, STOP_BETWEEN_WRITES, undoCard, WriteRecorder } from "./recorder";
import { LISTENING } from "./toolOrder";

let fake: FakeLive;
let changes: string[];
let before: Obj;

beforeAll(async () => {
  fake = new FakeLive("tools");
  changes = (await fake.commands()).filter((c) => c.effect === "change").map((c) => c.type);
});
afterAll(() => fake.close());
beforeEach(async () => {
  before = await fake.state();
  fake.sent.length = 0;
});

const live = makeLiveCall((type, params) => fake.native(type, params));
const recorder = new WriteRecorder(live);

async function write(type: string, params: Obj): Promise<{ cards: ChangeRecord[]; error?: string }> {
  recorder.start("mixer");
  try {
    await recorder.call(type, params);
    return { cards: recorder.finish() };
  } catch (e) {
    return { cards: recorder.finish(), error: (e as Error).message };
  }
}

// One write of each change on the "tools" set: Kick [Kestrine], Drums, Snare [Compressor],
// Bass [Operator, EQ Eight, Kestrine], Bass Synth [Wavetable], Vocal [Kestrine]; returns A-Reverb, B-Delay.
const WRITES: Record<string, Obj> = {
  set_track_volume: { track_index: 0, db: -9 },
  set_track_pan: { track_index: 5, pan: -0.4 },
  set_send: { track_index: 0, send_index: 1, db: -12 },
  set_track_mute: { track_index: 2, mute: true },
  set_track_solo: { return_index: 0, solo: true },
  set_track_name: { track_index: 4, name: "Bässe 音 🎸 שלום" },
  set_device_parameter: { track_index: 3, device_index: 1, parameter: "6 Gain A", target_display: -4 },
  set_device_enabled: { track_index: 2, device_index: 0, enabled: false },
  set_devices_enabled: { target: { kind: "track", index: 3 }, devices: [0, 1], enabled: false },
  load_device: { track_index: 1, name: "EQ Eight" },
  move_device: { track_index: 3, device_index: 0, to_index: 2 },
  delete_device: { track_index: 2, device_index: 0 },
  undo: {},
};

describe("the commands the Remote Script declares as changes", () => {
  it("are each recorded or refused by the recorder, and nothing else is", () => {
    expect(changes.length).toBeGreaterThan(0);
    expect([...RECORDED].filter((c) => REFUSED.has(c))).toEqual([]);
    expect([...RECORDED, ...REFUSED.keys()].sort()).toEqual([...changes].sort());
    expect(Object.keys(WRITES).sort()).toEqual([...changes].sort());
  });

  it.each(Object.keys(WRITES).filter((c) => RECORDED.has(c)))("%s leaves a card whose Undo puts Live back", async (type) => {
    const { cards, error } = await write(type, WRITES[type]);
    expect(error).toBeUndefined();
    expect(cards.length).toBeGreaterThan(0);
    expect(cards.every((c) => c.ok)).toBe(true);
    expect(await fake.state()).not.toEqual(before);
    for (const card of [...cards].reverse()) await undoCard(live, card);
    expect(await fake.state()).toEqual(before);
  });

  it.each([...REFUSED.keys()])("%s is refused with a sentence and never reaches Live", async (type) => {
    const { cards, error } = await write(type, WRITES[type]);
    expect(error).toBe(REFUSED.get(type));
    expect(cards).toEqual([]);
    expect(fake.sent.filter((s) => s.type === type)).toEqual([]);
    expect(await fake.state()).toEqual(before);
  });

  it("a device the tool added may be deleted again by it, and takes its card along", async () => {
    recorder.start("mixer");
    const loaded = (await recorder.call("load_device", { track_index: 1, name: "EQ Eight" })) as Obj;
    await recorder.call("delete_device", { track_index: 1, device_index: loaded.device_index as number });
    expect(recorder.finish()).toEqual([]);
    expect(await fake.state()).toEqual(before);
  });

  it("a renamed track's earlier rows still undo, and the name goes back last", async () => {
    recorder.start("mixer");
    await recorder.call("set_track_volume", { track_index: 4, db: -6 });
    await recorder.call("set_track_name", { track_index: 4, name: "Synth ✦ 低音" });
    await recorder.call("set_track_mute", { track_index: 4, mute: true });
    const cards = recorder.finish();
    expect(cards.map((c) => [c.place, c.changes.map((r) => `${r.label}: ${r.from} → ${r.to}`)])).toEqual([
      ["Bass Synth", ["Volume: -inf dB → -6.0 dB", "Name: Bass Synth → Synth ✦ 低音", "Mute: Off → On"]],
    ]);
    expect(await undoCard(live, cards[0])).toBe("Put back as it was.");
    expect(await fake.state()).toEqual(before);
  });
});

describe("the hand-kept tool lists", () => {
  const noFiles = {} as FilesApi;
  const call = async () => ({});
  const listening = [...listeningTools({ call, files: noFiles }), ...mixTools({ call, files: noFiles })].map((t) => t.name);
  const all = [...liveTools(call).map((t) => t.name), ...listening];

  it("order every listening tool once and nothing else", () => {
    expect([...LISTENING].sort()).toEqual([...listening].sort());
    expect(new Set(LISTENING).size).toBe(LISTENING.length);
  });

  it("name only tools that exist", () => {
    expect(new Set(all).size).toBe(all.length);
    expect([...NEVER_RECORDED, ...STOP_BETWEEN_WRITES].filter((name) => !all.includes(name))).toEqual([]);
  });
});
