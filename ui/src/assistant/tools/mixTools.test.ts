// The measuring tools against the real Remote Script in the fake Live, with instances whose
// readings and captures follow the set. After every test the set is as it was (the playhead and
// Live's back-to-arrangement switch aside: moving those is what playing a range means).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { AssistantTool, ChangeRecord } from "../types";
import { lateCleanupsDone, listeningTools } from "./listening";
import { NO_INSTANCE } from "./listeningDeps";
import { makeLiveCall, type LiveCall, type Obj } from "./live";
import { stateAsCardsSay } from "./cardsSay";
import { FakeLive } from "../../../test/liveHarness";
import { NO_MOVE, NOT_PLAYING } from "./measure";
import { mixTools } from "./mixTools";
import { makeWorld, mixSpectra, parameterIn, readingsDoc, snapshotDoc, trackIn, type Spectrum, type World } from "../../../test/mixWorld";
import { undoCard, WriteRecorder } from "./recorder";

let fake: FakeLive;
let live: LiveCall;
let recorder: WriteRecorder;
let world: World;
let tools: AssistantTool[];
let before: Obj;
/** Clock time of the last play_from. */
let playAt = 0;
let stripReturns = false;
/** Called with each command Live answered, before the page hears the answer. */
let answered: ((type: string) => void) | null = null;

const transportless = (state: Obj) => {
  const { current_song_time: _t, back_to_arranger: _b, ...song } = state.song as Obj;
  return { ...state, song };
};

beforeAll(() => {
  fake = new FakeLive("tools");
  const native: typeof fake.native = async (type, params) => {
    const reply = await fake.native(type, params);
    if (type === "play_from") playAt = world.clock.now;
    if (stripReturns && type === "get_all_meters" && reply?.ok) delete (reply.result as Obj).returns;
    answered?.(type);
    return reply;
  };
  live = makeLiveCall(native);
  recorder = new WriteRecorder(live);
  world = makeWorld(fake, recorder.call);
  tools = recorder.guard(mixTools(world.deps));
});
afterAll(() => fake.close());
beforeEach(async () => {
  before = await fake.state();
  fake.sent.length = 0;
  world.captures.length = 0;
  world.failing.clear();
  world.captureMs = 0;
  world.saved.length = 0;
  world.publish = () => [];
  world.hear = () => ({});
  stripReturns = false;
  answered = null;
});
afterEach(async () => {
  const after = await fake.state();
  expect(transportless(after)).toEqual(transportless(before));
  expect((after.song as Obj).is_playing).toBe(false);
  await fake.edit({ song: { current_song_time: (before.song as Obj).current_song_time, back_to_arranger: (before.song as Obj).back_to_arranger } });
  expect([...world.folders.requests.keys()]).toEqual([]);
});

async function runTool(name: string, input: Obj, signal?: AbortSignal): Promise<{ value?: unknown; error?: string; cards: ChangeRecord[] }> {
  const tool = [...tools, ...listeningTools(world.deps)].find((t) => t.name === name)!;
  recorder.start(name, signal);
  try {
    const value = await tool.run(input, { signal } as Parameters<AssistantTool["run"]>[1]);
    return { value, cards: recorder.finish() };
  } catch (e) {
    return { error: (e as Error).message, cards: recorder.finish() };
  }
}

const writes = () => fake.sent.filter((s) => /^(set_(?!song|loop)|load_|delete_|move_)/.test(s.type));
const deviceOn = (state: Obj, track: string, device: number) => parameterIn(state, track, device, "Device On");
const dbGain = (a: number, b: number) => 10 * Math.log10(10 ** (a / 10) / 10 ** (b / 10));

describe("mix_contribution", () => {
  // What each part plays into the bus; the bus is the power sum of what is not muted.
  const parts: Record<string, Spectrum> = {
    Drums: { "kick-bass": -20, "low-mid": -30 },
    "A-Reverb": { "low-mid": -36, mid: -35 },
    "B-Delay": {},
  };
  const floor: Spectrum = { sub: -60, "kick-bass": -60, "low-mid": -60, mid: -60, presence: -60, highs: -60, air: -60 };
  const setup = () => {
    world.publish = (_s, now) => [readingsDoc("Master", floor, { updated: now })];
    world.hear = (state) => mixSpectra([floor, ...Object.entries(parts).filter(([name]) => trackIn(state, name).mute !== true).map(([, s]) => s)]);
  };

  it("mutes each playing part in turn with the mastering off, reports what each adds, and puts it all back", async () => {
    setup();
    const r = await runTool("mix_contribution", { play_from_bar: 1, seconds: 8 });
    expect(r.error).toBeUndefined();
    const v = r.value as Obj;
    expect(world.captures.map((c) => c.name)).toEqual([
      "Veltrane contribution: full",
      "Veltrane contribution: without Drums",
      "Veltrane contribution: without A-Reverb",
      "Veltrane contribution: without B-Delay",
      "Veltrane contribution: full again",
    ]);
    // Only the part named in a capture is muted in it; the glue and the limiter are off in all, the bus's own Kestrine on.
    for (const c of world.captures) {
      const mutedNow = ["Drums", "A-Reverb", "B-Delay"].filter((n) => trackIn(c.state, n).mute === true);
      expect(mutedNow).toEqual(c.name.startsWith("Veltrane contribution: without ") ? [c.name.replace("Veltrane contribution: without ", "")] : []);
      expect([0, 1, 2].map((i) => deviceOn(c.state, "Main", i))).toEqual([0, 0, 1]);
    }
    expect(v.master_bypassed_while_measuring).toEqual(["Glue Compressor", "Limiter"]);
    expect(v.repeat_spread_db).toBe(0);
    const regions = Object.fromEntries((v.parts as Obj[]).map((p) => [p.part, p.regions]));
    const drumsLowMid = dbGain(mixSpectra([floor, ...Object.values(parts)])["low-mid"]!, mixSpectra([floor, parts["A-Reverb"]])["low-mid"]!);
    expect((regions.Drums as Obj)["low-mid"]).toBeCloseTo(drumsLowMid, 1);
    expect(v.low_mids).toBe(`Most low-mid (150-400 Hz) weight: Drums +${drumsLowMid.toFixed(1)} dB.`);
    expect((v.parts as Obj[]).find((p) => p.part === "B-Delay")!.verdict).toMatch(/^B-Delay adds nothing the bus can measure here/);
    expect(v.not_playing).toBeUndefined();
    // Captures made only to measure are not kept.
    expect([...world.folders.snapshots.keys()]).toEqual([]);
  });

  it("a capture that fails while a part is muted still unmutes it and switches the mastering back on", async () => {
    setup();
    world.failing.add(2);
    const r = await runTool("mix_contribution", { play_from_bar: 1 });
    expect(r.error).toBe("Kestrine could not capture: Live stopped before the capture finished.");
    expect(trackIn(world.captures[1].state, "Drums").mute).toBe(true);
    expect(deviceOn(world.captures[1].state, "Main", 1)).toBe(0);
    // The set compared after the test shows the mute and the limiter back as they were.
  });

  it("returns whose level the meters reply leaves out are not measured, not silent", async () => {
    setup();
    stripReturns = true;
    const r = await runTool("mix_contribution", { play_from_bar: 1, keep_master: true });
    const v = r.value as Obj;
    expect(v.not_measured).toEqual(["A-Reverb", "B-Delay"]);
    expect(v.not_playing).toBeUndefined();
    expect(world.captures.map((c) => c.name)).toEqual(["Veltrane contribution: full", "Veltrane contribution: without Drums", "Veltrane contribution: full again"]);
    expect(v.master_bypassed_while_measuring).toBeUndefined();
  });

  it("a Stop between captures ends the tool with everything put back", async () => {
    setup();
    const stop = new AbortController();
    const hear = world.hear;
    world.hear = (state) => {
      if (world.captures.length === 2) stop.abort();
      return hear(state);
    };
    const r = await runTool("mix_contribution", { play_from_bar: 1 }, stop.signal);
    expect(r.error).toBe("Stopped");
    expect(trackIn(world.captures[1].state, "Drums").mute).toBe(true);
    // The answer that came in as the turn stopped, and the snapshot it names, are gone too.
    expect([...world.folders.snapshots.keys()]).toEqual([]);
  });

  it("a Stop while the bus instance is still capturing removes the snapshot it writes afterwards, and only that one", async () => {
    setup();
    world.captureMs = 8000;
    const name = "Veltrane contribution: without Drums";
    const source = "Veltrane: 8 s of what was playing";
    // The producer's own: the same name and source from before the request, the same name from another source.
    world.folders.snapshots.set("earlier.json", JSON.stringify(snapshotDoc(name, source, world.clock.now - 60000, {})));
    world.folders.snapshots.set("other.json", JSON.stringify(snapshotDoc(name, "Veltrane: 10 s of what was playing", world.clock.now + 600000, {})));
    const stop = new AbortController();
    const hear = world.hear;
    world.hear = (state) => {
      // The instance has claimed the second request and is capturing when the Stop comes.
      if (world.captures.length === 2) stop.abort();
      return hear(state);
    };
    const r = await runTool("mix_contribution", { play_from_bar: 1, seconds: 8 }, stop.signal);
    expect(r.error).toBe("Stopped");
    await lateCleanupsDone();
    // The instance finishes its capture whatever the page does.
    world.clock.now += 60000;
    await world.deps.files.list("requests");
    expect(world.saved).toEqual(["Veltrane contribution: full", name]);
    expect([...world.folders.snapshots.keys()].sort()).toEqual(["earlier.json", "other.json"]);
    world.folders.snapshots.clear();
  });

  it.each([
    [{ parts: ["Flute", "Oboe"], play_from_bar: 1 }, "No parts to test called Flute, Oboe."],
    [{ bus: "Stems", play_from_bar: 1 }, "No Kestrine on the mix bus called Stems (instances: Master). Put one on the master, or name it with bus."],
    [{}, NOT_PLAYING],
  ])("%j fails with a sentence and changes nothing", async (input, message) => {
    setup();
    const r = await runTool("mix_contribution", input);
    expect(r.error).toBe(message);
    expect(world.captures).toEqual([]);
  });

  it("without instances it says where to put them", async () => {
    const r = await runTool("mix_contribution", { play_from_bar: 1 });
    expect(r.error).toBe(NO_INSTANCE);
  });
});

describe("try_move", () => {
  // Vocal's level follows its fader: a quieter fader, a quieter part and bus.
  const setup = () => {
    world.publish = (state, now) => {
      const drop = ((trackIn(state, "Vocal").volume as number) - 0.85) * 40;
      const vocal: Spectrum = { mid: -20 + drop, presence: -24 + drop };
      const bass: Spectrum = { "kick-bass": -18 };
      return [
        readingsDoc("Master", mixSpectra([vocal, bass]), { updated: now, short: -12 + drop / 2 }),
        readingsDoc("Vocal", vocal, { updated: now, short: -16 + drop }),
        readingsDoc("Bass", bass, { updated: now, short: -18 }),
      ];
    };
  };

  it("a kept move leaves a change card whose Undo puts the fader back", async () => {
    setup();
    const r = await runTool("try_move", { moves: [{ track_name: "vocal", volume_db: -6 }], keep: true, play_from_bar: 5 });
    expect(r.error).toBeUndefined();
    const v = r.value as Obj;
    expect(v.kept).toBe(true);
    expect(v.section).toBe("from bar 5");
    expect(((v.change as Obj).parts as Obj).Vocal).toMatchObject({ loudness_db: expect.any(Number) });
    expect((((v.change as Obj).parts as Obj).Vocal as Obj).loudness_db as number).toBeLessThan(-1);
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0]).toMatchObject({ place: "Vocal", tool: "try_move", ok: true, changes: [{ label: "Volume", from: "0.0 dB", to: "-6.0 dB" }] });
    expect(await undoCard(live, r.cards[0])).toBe("Put back as it was.");
  });

  it("a move not kept is put back and leaves no card", async () => {
    setup();
    const r = await runTool("try_move", { moves: [{ track_name: "Vocal", volume_db: -6, pan: -0.5 }, { return_name: "b-delay", mute: true }] });
    expect(r.error).toBeUndefined();
    expect((r.value as Obj).kept).toBe(false);
    expect(writes().map((w) => w.type)).toEqual(["set_track_volume", "set_track_pan", "set_track_mute", "set_track_mute", "set_track_pan", "set_track_volume"]);
    expect(r.cards).toEqual([]);
  });

  it("a batch whose second target is missing puts the first move back and shows as failed", async () => {
    setup();
    const r = await runTool("try_move", { moves: [{ track_name: "Vocal", volume_db: -6 }, { track_name: "Flute", volume_db: -3 }], keep: true });
    expect(r.error).toBe('No track called "Flute" in the set now; call get_mix');
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0].ok).toBe(false);
  });

  it("plays from a bar by the signature: bar 5 in 6/8 starts at beat 12", async () => {
    setup();
    await fake.edit({ song: { signature_numerator: 6, signature_denominator: 8 } });
    await runTool("try_move", { moves: [{ track_name: "Vocal", mute: true }], play_from_bar: 5 });
    expect(fake.sent.filter((s) => s.type === "play_from").map((s) => s.params)).toEqual([{ beats: 12 }, { beats: 12 }]);
    expect(fake.sent.find((s) => s.type === "set_song")?.params).toEqual({ back_to_arranger: false });
    await fake.edit({ song: { signature_numerator: 4, signature_denominator: 4 } });
  });

  it.each([
    // The fixture's brace: beats 0-16, loop off.
    [4, 4, { loop_start: 0, loop_length: 16 }, "bars 1-5"],
    [3, 4, { loop_start: 12, loop_length: 12 }, "bars 5-9"],
    [7, 8, { loop_start: 7, loop_length: 7 }, "bars 3-5"],
  ])("the loop brace in %i/%i (%j) is %s, played looped and its switch put back", async (n, d, brace, bars) => {
    setup();
    await fake.edit({ song: { signature_numerator: n, signature_denominator: d, ...brace } });
    const r = await runTool("try_move", { moves: [{ track_name: "Vocal", mute: true }], range: "loop" });
    expect((r.value as Obj).section).toBe(bars);
    expect(fake.sent.filter((s) => s.type === "set_loop").map((s) => s.params)).toEqual([
      { on: true, start: brace.loop_start, length: brace.loop_length },
      { on: false },
      { on: true, start: brace.loop_start, length: brace.loop_length },
      { on: false },
    ]);
    const song = before.song as Obj;
    await fake.edit({ song: { signature_numerator: song.signature_numerator, signature_denominator: song.signature_denominator, loop_start: song.loop_start, loop_length: song.loop_length } });
  });

  it("without a loop brace range loop says how to set one", async () => {
    setup();
    await fake.edit({ song: { loop_length: 0 } });
    const r = await runTool("try_move", { moves: [{ track_name: "Vocal", mute: true }], range: "loop" });
    expect(r.error).toBe("No loop brace set: select the range in Live and press Ctrl+L (Cmd+L).");
    await fake.edit({ song: { loop_length: (before.song as Obj).loop_length } });
  });

  it.each([
    [{ moves: [] }, "moves is a list of at least one move"],
    [{ moves: [{ track_name: "Vocal" }] }, NO_MOVE],
    [{ moves: [{ track_index: 42, volume_db: -1 }] }, "Track 42 does not exist"],
    [{ moves: [{ return_name: "C-Chorus", mute: true }] }, "No return C-Chorus (returns: A-Reverb, B-Delay)"],
    [{ moves: [{ track_name: "Bass", device_index: 1, parameter: "Warmth", value: 1 }] }, "No parameter Warmth on device 1 of Bass"],
  ])("%j fails with a sentence and no net change", async (input, message) => {
    setup();
    const r = await runTool("try_move", { ...input, play_from_bar: 1 });
    expect(r.error).toBe(message);
  });
});

describe("mix_fix", () => {
  // Bass and Vocal both sustain in the low mids; Vocal is louder. With `hears` the Bass reading
  // drops once a band of its EQ Eight is cut, so the clash goes.
  const setup = (hears: boolean) => {
    world.publish = (state, now) => {
      const bassCut = hears && (trackIn(state, "Bass").devices as Obj[]).length > 1 && parameterIn(state, "Bass", 1, "5 Filter On A") === 1;
      const bass: Spectrum = { "low-mid": bassCut ? -40 : -20 };
      const vocal: Spectrum = { "low-mid": -18 };
      return [
        readingsDoc("Master", mixSpectra([bass, vocal]), { updated: now, short: -12 }),
        readingsDoc("Bass", bass, { updated: now, short: -18 }),
        readingsDoc("Vocal", vocal, { updated: now, short: -14 }),
      ];
    };
  };

  it("a cut the readings confirm is kept, with a card whose Undo puts the band back", async () => {
    setup(true);
    const r = await runTool("mix_fix", { play_from_bar: 1 });
    expect(r.error).toBeUndefined();
    const v = r.value as Obj;
    expect(v.reverted).toEqual([]);
    expect(v.kept).toEqual([expect.objectContaining({ track: "Bass", why: "Vocal leads there, so Bass gives way", clash_after: "gone", eq: "device 1, band 5" })]);
    expect(((v.kept as Obj[])[0].cut as string)).toMatch(/^bell \d+ Hz -2 dB Q \d/);
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0].place).toBe("Bass · EQ Eight");
    expect(await undoCard(live, r.cards[0])).toBe("Put back as it was.");
  });

  it("a cut that changes nothing is taken back whole: no card and no net change", async () => {
    setup(false);
    const r = await runTool("mix_fix", { play_from_bar: 1 });
    const v = r.value as Obj;
    expect(v.kept).toEqual([]);
    expect(v.reverted).toEqual([expect.objectContaining({ track: "Bass", reason: "the clash did not shrink" })]);
    expect(r.cards).toEqual([]);
  });

  it("a new EQ Eight loaded for a cut that is not kept is removed again, without a card", async () => {
    setup(false);
    const r = await runTool("mix_fix", { play_from_bar: 1, heroes: ["Bass"] });
    const v = r.value as Obj;
    expect(v.reverted).toEqual([expect.objectContaining({ track: "Vocal" })]);
    expect(fake.sent.map((s) => s.type)).toContain("load_device");
    expect(fake.sent.map((s) => s.type)).toContain("delete_device");
    expect(r.cards).toEqual([]);
  });

  it("a failure after a loaded EQ Eight was removed again sends nothing more for that EQ", async () => {
    setup(false);
    const publish = world.publish;
    let loaded = false;
    world.publish = (state, now) => {
      const count = (trackIn(state, "Vocal").devices as Obj[]).length;
      loaded ||= count > 1;
      return loaded && count === 1 ? [] : publish(state, now);
    };
    const r = await runTool("mix_fix", { play_from_bar: 1, heroes: ["Bass"] });
    expect(r.error).toBe(NO_INSTANCE);
    const types = fake.sent.map((s) => s.type);
    expect(types.slice(types.lastIndexOf("delete_device") + 1).filter((t) => t === "move_device" || t === "delete_device")).toEqual([]);
    expect(r.cards).toEqual([]);
  });

  it("instances that stop publishing after the cut leave no net change and a failed card", async () => {
    setup(false);
    const publish = world.publish;
    world.publish = (state, now) => (parameterIn(state, "Bass", 1, "5 Filter On A") === 1 ? [] : publish(state, now));
    const r = await runTool("mix_fix", { play_from_bar: 1 });
    expect(r.error).toBe(NO_INSTANCE);
    expect(r.cards.length).toBeGreaterThan(0);
    expect(r.cards.every((c) => c.ok === false)).toBe(true);
  });

  it.each([
    [{ cut_db: -10 }, "-4"],
    [{ cut_db: -0.1 }, "-0.5"],
    [{}, "-2"],
  ])("a dry run with %j proposes a cut of %s dB and writes nothing", async (input, cut) => {
    setup(true);
    const r = await runTool("mix_fix", { ...input, dry_run: true, max_moves: 0, play_from_bar: 1 });
    const v = r.value as Obj;
    expect((v.proposals as Obj[]).map((p) => p.fix)).toEqual(["mirror_eq"]);
    expect(((v.proposals as Obj[])[0].cut as string).split(" ")[3]).toBe(cut);
    expect(writes()).toEqual([]);
  });

  it("parts that do not collide leave nothing to fix", async () => {
    world.publish = (_s, now) => [readingsDoc("Master", { mid: -20 }, { updated: now }), readingsDoc("Bass", { "kick-bass": -20 }, { updated: now }), readingsDoc("Vocal", { presence: -20 }, { updated: now })];
    const r = await runTool("mix_fix", { play_from_bar: 1 });
    expect((r.value as Obj).note).toBe("Kestrine hears no collisions between the parts: nothing to fix.");
    expect(writes()).toEqual([]);
  });
});

describe("song_pass", () => {
  // The bus plays bar by bar from play_from at 2 s a bar (120 BPM in 4/4) until the song ends.
  const setup = (lastBar: number, level: (bar: number) => number) => {
    world.publish = (_s, now) => {
      const bar = 1 + Math.floor((now - playAt) / 2000);
      const playing = bar <= lastBar;
      return [readingsDoc("Master", { mid: level(bar) - 6, "low-mid": level(bar) - 8 }, { updated: now, bar, playing, short: level(bar) })];
    };
  };

  it("takes its sections from Live's locators and judges each; the loop is switched back on", async () => {
    await fake.edit({ cue_points: [{ name: "Drop", time: 16 }, { name: "Intro", time: 0 }] }, { song: { song_length: 32, loop: true } });
    const start = await fake.state();
    setup(8, (bar) => (bar <= 4 ? -20 : -10));
    const r = await runTool("song_pass", {});
    expect(r.error).toBeUndefined();
    const v = r.value as Obj;
    expect(v).toMatchObject({ bus: "Master", bars: "1-8" });
    expect((v.sections as Obj[]).map((s) => [s.name, s.bars])).toEqual([
      ["Intro", "1-4"],
      ["Drop", "5-8"],
    ]);
    const [intro, drop] = v.sections as Obj[];
    expect(intro.lufs).toBeCloseTo(-20, 0);
    expect(drop.lufs).toBeCloseTo(-10, 0);
    expect(fake.sent.find((s) => s.type === "play_from")?.params).toEqual({ beats: 0 });
    expect(transportless(await fake.state())).toEqual(transportless(start));
    await fake.edit({ cue_points: [] }, { song: { song_length: (before.song as Obj).song_length, loop: false } });
  });

  it("starts bar 3 in 6/8 at beat 6", async () => {
    await fake.edit({ song: { signature_numerator: 6, signature_denominator: 8 } });
    world.publish = (_s, now) => [readingsDoc("Master", { mid: -20 }, { updated: now, bar: 3 + Math.floor((now - playAt) / 1500), short: -14 })];
    const r = await runTool("song_pass", { sections: [{ name: "Verse", from_bar: 3, to_bar: 6 }] });
    expect(r.error).toBeUndefined();
    expect(fake.sent.find((s) => s.type === "play_from")?.params).toEqual({ beats: 6 });
    await fake.edit({ song: { signature_numerator: 4, signature_denominator: 4 } });
  });

  it.each([
    [{ sections: [{ name: "Outro", from_bar: 90, to_bar: 100 }], to_bar: 80 }, 120, "No sections to play: give sections or from_bar and to_bar, or set locators in Live."],
    [{ sections: [{ from_bar: 1, to_bar: 100 }], max_minutes: 5 }, 60, "Bars 1-100 take 7 min at 60 BPM, over max_minutes (5): pass a shorter range or raise max_minutes."],
    [{ sections: [{ from_bar: 1, to_bar: 12 }], max_minutes: 0.5 }, 60, null],
    [{ sections: [{ from_bar: 1, to_bar: 100 }] }, 60, null],
  ])("%j at %i BPM", async (input, tempo, message) => {
    await fake.edit({ song: { tempo } });
    setup(0, () => -14);
    const r = await runTool("song_pass", input);
    // A bus that never plays gives no rows, which says the pass ran.
    expect(r.error).toBe(message ?? "Kestrine on the bus read nothing while the song played (is Live's arrangement playing through it?).");
    await fake.edit({ song: { tempo: (before.song as Obj).tempo } });
  });
});

describe("duck_check", () => {
  // Bass ducks under the kick: 4 dB louder once the kick's instrument is off. Vocal does not.
  const setup = () => {
    world.publish = (state, now) => {
      const kickOn = deviceOn(state, "Kick", 0) === 1;
      return [readingsDoc("Bass", { "kick-bass": kickOn ? -20 : -16 }, { updated: now }), readingsDoc("Vocal", { mid: -20 }, { updated: now })];
    };
  };

  it("silences the key's instrument, hears each part with and without it, and switches it back on", async () => {
    setup();
    let silenced = false;
    const publish = world.publish;
    world.publish = (state, now) => {
      silenced ||= deviceOn(state, "Kick", 0) === 0;
      return publish(state, now);
    };
    const r = await runTool("duck_check", { key: "kick", tracks: ["Bass", "Vocal", "Snare"], play_from_bar: 1, seconds: 3 });
    expect(r.error).toBeUndefined();
    expect(silenced).toBe(true);
    expect(r.value).toEqual({
      key: "Kick",
      seconds_each: 3,
      results: [
        { track: "Bass", gain_reduction_db: 4, verdict: "ducks on Kick: 4.0 dB louder when Kick stops" },
        { track: "Vocal", gain_reduction_db: 0, verdict: expect.stringMatching(/^no measurable ducking on Kick/) },
      ],
      not_measured: ["Snare"],
      note: "No Kestrine named after these groups.",
    });
  });

  it("a group key whose tracks are all muted already silences nothing", async () => {
    world.publish = (_s, now) => [readingsDoc("Bass", { "kick-bass": -20 }, { updated: now })];
    await live("set_track_mute", { track_index: 2, mute: true });
    const r = await runTool("duck_check", { key: "Drums", tracks: ["Bass"], play_from_bar: 1 });
    expect((r.value as Obj).results).toEqual([expect.objectContaining({ track: "Bass", gain_reduction_db: 0 })]);
    expect(fake.sent.filter((s) => s.type === "set_track_mute")).toHaveLength(1);
    await live("set_track_mute", { track_index: 2, mute: false });
  });

  it.each([
    [{ key: "Flute", tracks: ["Bass"] }, "No key track called Flute."],
    [{ key: "Kick" }, "No sidechained compressor is switched on (name the tracks to test with tracks)."],
    [{ key: "Kick", tracks: ["Snare"] }, "duck_check reads the Kestrine on each group, named after it; none found for Snare."],
    [{ key: "Kick", tracks: ["Bass"], play_from_bar: undefined }, NOT_PLAYING],
  ])("%j fails with a sentence", async (input, message) => {
    setup();
    const r = await runTool("duck_check", { play_from_bar: 1, ...input });
    expect(r.error).toBe(message);
  });
});

describe("find_space, mix_review, mix_target, kestrine_key and kestrine_snapshots", () => {
  const refSnapshot = (name: string, spectrum: Spectrum, source = "10 s of what was playing") =>
    world.folders.snapshots.set(`${name}.json`, JSON.stringify(snapshotDoc(name, source, world.clock.now, spectrum)));

  afterEach(() => world.folders.snapshots.clear());

  it("find_space lists the parts and where one fits; with only the bus it asks for instances on the parts", async () => {
    world.publish = (_s, now) => [
      readingsDoc("Master", { mid: -20 }, { updated: now }),
      readingsDoc("Bass", { "kick-bass": -20 }, { updated: now }),
      readingsDoc("Vocal", { mid: -20, presence: -22 }, { updated: now }),
    ];
    const r = await runTool("find_space", { part: "voc", play_from_bar: 1 });
    const v = r.value as Obj;
    expect(v.parts).toEqual(["Bass", "Vocal"]);
    expect((v.fit as Obj).part).toBe("Vocal");
    expect(Array.isArray(v.free)).toBe(true);
    world.publish = (_s, now) => [readingsDoc("Master", { mid: -20 }, { updated: now })];
    expect((await runTool("find_space", { play_from_bar: 1 })).error).toBe(
      "find_space needs Kestrine on the parts, not just the bus (instances: Master). Load Kestrine on the groups and name each after its track.",
    );
  });

  it("mix_review judges the bus against the producer's snapshots, not the assistant's captures", async () => {
    world.publish = (_s, now) => [readingsDoc("Master", { "low-mid": -20, mid: -20, presence: -20 }, { updated: now })];
    expect((await runTool("mix_review", {})).error).toBe(
      "Kestrine has no reference snapshots yet: play a mix you like into Kestrine and capture it from its Compare menu.",
    );
    refSnapshot("Ref A", { "low-mid": -20, mid: -20, presence: -20 });
    refSnapshot("Veltrane capture", { "low-mid": -60 }, "Veltrane: 10 s of what was playing");
    const v = (await runTool("mix_review", {})).value as Obj;
    expect(v.mix).toBe("Master");
    expect((v.references as Obj[]).map((x) => x.name)).toEqual(["Ref A"]);
  });

  it("mix_target plans steps toward a reference, and apply makes them with cards that Undo", async () => {
    world.publish = (_s, now) => [
      readingsDoc("Master", { "kick-bass": -20, "low-mid": -14, mid: -20, presence: -20, highs: -24 }, { updated: now }),
      readingsDoc("Bass", { "kick-bass": -20, "low-mid": -14 }, { updated: now }),
    ];
    refSnapshot("Ref A", { "kick-bass": -20, "low-mid": -22, mid: -20, presence: -20, highs: -24 });
    const plan = (await runTool("mix_target", { reference: "ref a" })).value as Obj;
    expect(plan.target).toBe("Ref A");
    expect((plan.moves as Obj[]).length).toBeGreaterThan(0);
    expect(plan.next).toBe("Say apply to make these moves, then listen and run mix_target again for the next step.");
    expect(writes()).toEqual([]);
    const r = await runTool("mix_target", { reference: ["Ref A"], apply: true });
    expect(r.error).toBeUndefined();
    expect((r.value as Obj).applied).toEqual(expect.arrayContaining([expect.stringMatching(/^Bass: low mids bell /)]));
    expect(r.cards.length).toBeGreaterThan(0);
    for (const c of [...r.cards].reverse()) await undoCard(live, c);
  });

  it("mix_target's apply stopped between its writes writes no more, and what landed keeps its card and Undo", async () => {
    world.publish = (_s, now) => [
      readingsDoc("Master", { "kick-bass": -20, "low-mid": -14, mid: -20, presence: -20, highs: -24 }, { updated: now }),
      readingsDoc("Bass", { "kick-bass": -20, "low-mid": -14 }, { updated: now }),
    ];
    refSnapshot("Réf Ä 参考", { "kick-bass": -20, "low-mid": -22, mid: -20, presence: -20, highs: -24 });
    const controller = new AbortController();
    let parameterWrites = 0;
    // Stop is pressed while Live answers the band's third write.
    answered = (type) => {
      if (type === "set_device_parameter" && ++parameterWrites === 3) controller.abort();
    };
    const r = await runTool("mix_target", { reference: "Réf Ä 参考", apply: true }, controller.signal);
    expect(r.error).toMatch(/^Stopped before the next write\. Already changed in Live, each with Undo on its card: Bass · EQ Eight /);
    expect(writes().map((w) => w.type)).toEqual(["set_device_parameter", "set_device_parameter", "set_device_parameter"]);
    expect(r.cards.length).toBeGreaterThan(0);
    expect(r.cards.every((c) => c.ok)).toBe(true);
    expect(await fake.state()).toEqual(stateAsCardsSay(before, r.cards));
    for (const c of [...r.cards].reverse()) await undoCard(live, c);
  });

  it("kestrine_key reads each instance's key, or says the instance is too old", async () => {
    const chroma = [0.2, 0, 0.1, 0, 0.15, 0.1, 0, 0.25, 0, 0.1, 0, 0.1];
    world.publish = (_s, now) => [
      readingsDoc("Master", { mid: -20 }, { updated: now, key: { key: 0, minor: false, name: "C major", runnerUp: "A minor", correlation: 0.8123, margin: 0.04567, heardSeconds: 6.4, chroma } }),
      { ...readingsDoc("Old", { mid: -20 }, { updated: now }), version: "0.11.0" },
    ];
    const v = (await runTool("kestrine_key", {})).value as Obj[];
    expect(v).toEqual([
      {
        instance: "Master",
        key: "C major",
        runner_up: "A minor",
        fit: 0.81,
        margin: 0.046,
        heard_seconds: 6,
        strongest: ["G 25%", "C 20%", "E 15%", "D 10%", "F 10%"],
        note: "Less than 8 s heard: let it play longer for a steadier reading.",
      },
      { instance: "Old", version: "0.11.0", note: "This Kestrine publishes no key reading; update to 0.12.0." },
    ]);
  });

  it("kestrine_snapshots lists, reads one, and compares an instance with a snapshot", async () => {
    world.publish = (_s, now) => [readingsDoc("Master", { mid: -20, presence: -20 }, { updated: now })];
    refSnapshot("Ref A", { mid: -20, presence: -26 });
    const list = (await runTool("kestrine_snapshots", {})).value as Obj[];
    expect(list).toEqual([expect.objectContaining({ name: "Ref A", source: "10 s of what was playing", lufsI: -14, correlation: 0.8 })]);
    const one = (await runTool("kestrine_snapshots", { name: "ref" })).value as Obj;
    expect(one).toMatchObject({ name: "Ref A", lufs: -14 });
    const compared = (await runTool("kestrine_snapshots", { name: "Ref A", compare_to: "master" })).value as Obj;
    expect(compared).toMatchObject({ mine: "Master", reference: "Ref A" });
    expect((await runTool("kestrine_snapshots", { name: "Nope" })).error).toBe("No Kestrine snapshot called Nope (have: Ref A)");
  });
});


describe("kestrine_capture", () => {
  it("in bar mode with play, the arrangement plays from the bar by the signature and the snapshot is kept", async () => {
    world.publish = (_s, now) => [readingsDoc("Master", { mid: -20 }, { updated: now })];
    world.hear = () => ({ mid: -20 });
    await fake.edit({ song: { signature_numerator: 3, signature_denominator: 4 } });
    const r = await runTool("kestrine_capture", { name: "Chorus", from_bar: 3, to_bar: 4, play: true });
    expect(r.error).toBeUndefined();
    expect(r.value).toMatchObject({ snapshot: "Chorus", source: "Veltrane: Live bars 3 to 4" });
    const sent = fake.sent.map((s) => s.type);
    expect(sent.indexOf("set_song")).toBeLessThan(sent.indexOf("play_from"));
    expect(fake.sent.find((s) => s.type === "set_song")?.params).toEqual({ back_to_arranger: false });
    expect(fake.sent.find((s) => s.type === "play_from")?.params).toEqual({ beats: 6 });
    expect([...world.folders.snapshots.keys()]).toHaveLength(1);
    world.folders.snapshots.clear();
    await fake.edit({ song: { signature_numerator: 4, signature_denominator: 4 } });
  });
});
