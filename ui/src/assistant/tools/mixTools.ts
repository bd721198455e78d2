// The assistant's listening tools that measure by changing something: what each part brings, where
// there is room, whether the duckers duck, the song section by section, a move heard before and
// after, collisions fixed one EQ cut at a time, the mix against references, and keys and
// snapshots. What a tool changes only to measure, it puts back before it returns.
import {
  BANDS,
  bandLevels,
  contributionVerdicts,
  corridorReview,
  findSnapshot,
  fitPart,
  fixed,
  liveReadings,
  mixCheck,
  mixPicture,
  partReading,
  pictureChange,
  powerDb,
  referenceTarget,
  round,
  sectionJudgement,
  snapshotFiles,
  sourceFromReadings,
  sourceFromSnapshot,
  sourcesWithFaders,
  spaceMap,
  targetPlan,
  tonalCompare,
  type BandName,
  type MixSource,
  type SongRow,
} from "../../mix";
import type { AssistantTool } from "../types";
import { captureViaRequest, readLocators, songSections, type Section } from "./listening";
import { NO_INSTANCE, type ListeningDeps } from "./listeningDeps";
import { beatSeconds, beatsPerBar, isObj, kestrineDevice, num, objs, refOf, str, trackList, type Obj } from "./live";
import {
  applyMoves,
  MOVE_SCHEMA,
  applyTargetMoves,
  clamp,
  endRange,
  freeEqBand,
  instanceName,
  pickBus,
  playRange,
  qParameter,
  referenceSnapshots,
  runSteps,
  sessionOf,
  startRange,
  waiter,
  type RangeStart,
  type Step,
} from "./measure";

const given = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x.trim() !== "").map((x) => x.trim()) : []);
const lower = (v: unknown) => str(v).toLowerCase();
const schema = (properties: Obj, required: string[] = []) => ({ type: "object", properties, required });
const RANGE = { range: { type: "string", enum: ["loop"] }, play_from_bar: { type: "number" }, listen_seconds: { type: "number" } };
const NAMES = { type: "array", items: { type: "string" } };

/** Devices on Main that measure rather than master: they stay on while the mastering is bypassed. */
const MEASURING = /span|utility|stereogain|youlean|spectrum|analy|veltrane/i;

const PITCHES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

/** The power sum of an instance's seven bands, in dB. */
function bandPowerDb(reading: Obj): number {
  return powerDb(objs(reading.bands).reduce((sum, b) => sum + 10 ** (num(b.db, -140) / 10), 0));
}

const meters = (r: Obj) => (isObj(r.meters) ? r.meters : {});
const lufsOf = (r: Obj) => (isObj(meters(r).lufs) ? (meters(r).lufs as Obj) : {});

export function mixTools(deps: ListeningDeps): AssistantTool[] {
  const { call, files } = deps;
  const readingCall = async (type: string, params?: Obj) => ({ ok: true, result: await call(type, params ?? {}) });
  const readings = async () => {
    const list = await liveReadings(files, deps.now);
    if (!list.length) throw new Error(NO_INSTANCE);
    return list;
  };
  const busArg = (input: Obj) => str(input.bus).trim() || undefined;
  const section = (s: string | undefined) => (s ? { section: s } : {});

  const contribution: AssistantTool = {
    name: "mix_contribution",
    description:
      "What each part brings to the bus: the bus with everything, then with each part muted; flags parts the mix is louder without; who carries the low mids. Mutes and bypassed mastering are put back.",
    input_schema: schema({ parts: NAMES, seconds: { type: "number" }, bus: { type: "string" }, keep_master: { type: "boolean" }, range: RANGE.range, play_from_bar: RANGE.play_from_bar }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const bus = instanceName(pickBus(await readings(), busArg(input)));
      const info = await sessionOf(call);
      let seconds = given(input.seconds) ? input.seconds : 16;
      if (!given(input.seconds) && input.range === "loop") {
        const selection = await call("get_selection", {}).catch(() => null);
        const length = isObj(selection) && isObj(selection.loop) ? num(selection.loop.length) : 0;
        if (length > 0) seconds = beatSeconds(length, num(info.tempo));
      }
      seconds = clamp(seconds, 3, 30);

      const list = trackList(await call("get_tracks", {}));
      const asked = texts(input.parts);
      const parts = asked.length
        ? [...list.tracks, ...list.returns].filter((t) => asked.some((a) => a.toLowerCase() === lower(t.name)))
        : [...list.tracks.filter((t) => t.is_group === true && !str(t.group) && lower(t.name) !== "chains"), ...list.returns];
      if (!parts.length) throw new Error(`No parts to test${asked.length ? ` called ${asked.join(", ")}` : ""}.`);

      const bypassed: Obj[] = [];
      const muted: Obj[] = [];
      let start: RangeStart | null = null;
      try {
        const own = kestrineDevice(list.master);
        if (input.keep_master !== true && own) {
          for (const d of objs(list.master.devices)) {
            if (num(d.index) >= num(own.index)) break;
            if (d.active === false || MEASURING.test(`${str(d.name)} ${str(d.class_name)}`)) continue;
            bypassed.push(d);
            await call("set_device_enabled", { track_index: -1, device_index: num(d.index), enabled: false });
          }
        }
        start = await startRange(call, input);
        await wait(1500);
        // The highest level each part reaches; undefined when Live did not report it.
        const highest = new Map<Obj, number | undefined>(parts.map((p) => [p, undefined]));
        for (let i = 0; i < 8; i++) {
          if (i > 0) await wait(150);
          const reply = await call("get_all_meters", {});
          const r = isObj(reply) ? reply : {};
          for (const p of parts) {
            const rows = p.kind === "return" ? r.returns : r.tracks;
            if (!Array.isArray(rows)) continue;
            const level = objs(rows).find((x) => num(x.index, -1) === num(p.index))?.level;
            if (!given(level)) continue;
            highest.set(p, Math.max(highest.get(p) ?? 0, level));
          }
        }
        const playing = parts.filter((p) => p.muted !== true && (highest.get(p) ?? 0) > 0.01);
        const notPlaying = parts.filter((p) => !playing.includes(p) && (p.muted === true || highest.get(p) !== undefined));
        const notMeasured = parts.filter((p) => !playing.includes(p) && !notPlaying.includes(p));

        const capture = async (name: string) =>
          sourceFromSnapshot((await captureViaRequest(deps, { target: bus, name, seconds }, info, false, signal)).snapshot);
        const full = await capture("Veltrane contribution: full");
        const withouts: { part: string; bus: MixSource }[] = [];
        for (const p of playing) {
          const name = str(p.name);
          muted.push(p);
          await call("set_track_mute", { ...refOf(p), mute: true });
          await wait(400);
          withouts.push({ part: name, bus: await capture(`Veltrane contribution: without ${name}`) });
          await call("set_track_mute", { ...refOf(p), mute: false });
          muted.splice(muted.indexOf(p), 1);
        }
        const again = await capture("Veltrane contribution: full again");

        const fullBands = bandLevels(full);
        const againBands = bandLevels(again);
        const spread = Object.fromEntries(BANDS.map((b) => [b.name, fullBands[b.name] > -100 ? Math.abs(fullBands[b.name] - againBands[b.name]) : 0])) as Record<BandName, number>;
        const verdicts = contributionVerdicts(full, withouts, spread);
        const largest = Math.max(0, ...Object.values(spread));
        const lowMid = verdicts.filter((v) => v.regions["low-mid"] >= 1.5).sort((a, b) => b.regions["low-mid"] - a.regions["low-mid"]);
        const out: Obj = { bus, seconds };
        if (bypassed.length) out.master_bypassed_while_measuring = bypassed.map((d) => str(d.name));
        out.repeat_spread_db = round(largest);
        if (largest > 1.5)
          out.warning =
            "Two identical passes differ by more than 1.5 dB in some band: the section changes within a capture (give seconds a whole number of phrases, or loop-brace one) and small contributions there are not reported.";
        const cancelling = verdicts.filter((v) => v.cancels.length > 0);
        if (cancelling.length) out.cancelling = cancelling.map((v) => v.verdict);
        out.low_mids = lowMid.length
          ? `Most low-mid (150-400 Hz) weight: ${lowMid.map((v) => `${v.part} +${fixed(v.regions["low-mid"])} dB`).join(", ")}.`
          : "No part adds 1.5 dB or more to the low-mids.";
        out.parts = verdicts;
        if (notPlaying.length) out.not_playing = notPlaying.map((p) => str(p.name));
        if (notMeasured.length) {
          out.not_measured = notMeasured.map((p) => str(p.name));
          out.not_measured_note = "Live did not report these parts' levels, so whether they play here is unknown; they were not muted or captured.";
        }
        return out;
      } finally {
        for (const p of muted) await call("set_track_mute", { ...refOf(p), mute: false }).catch(() => undefined);
        for (const d of bypassed) await call("set_device_enabled", { track_index: -1, device_index: num(d.index), enabled: true }).catch(() => undefined);
        if (start) await endRange(call, start);
      }
    },
  };

  const findSpace: AssistantTool = {
    name: "find_space",
    description: "Free and crowded cells (thirds 63 Hz-12.5 kHz × left, centre, right); with part, where that part fits.",
    input_schema: schema({ part: { type: "string" }, bus: { type: "string" }, ...RANGE }),
    async run(input, context) {
      const played = await playRange(deps, input, context?.signal);
      const sources = played.readings.map((r) => sourceFromReadings(r, busArg(input)));
      const parts = sources.filter((s) => !s.bus);
      if (parts.length < 2)
        throw new Error(
          `find_space needs Kestrine on the parts, not just the bus (instances: ${sources.map((s) => s.name).join(", ")}). Load Kestrine on the groups and name each after its track.`,
        );
      const out: Obj = { ...section(played.section), parts: parts.filter((s) => s.thirds.some((t) => t.db > -70)).map((s) => s.name), ...spaceMap(sources) };
      const want = lower(input.part).trim();
      if (want) {
        const part = sources.find((s) => s.name.toLowerCase() === want) ?? sources.find((s) => s.name.toLowerCase().includes(want));
        if (!part) throw new Error(`No Kestrine instance called ${str(input.part)} (have: ${sources.map((s) => s.name).join(", ")})`);
        out.fit = fitPart(part, sources);
      }
      return out;
    },
  };

  const duckCheck: AssistantTool = {
    name: "duck_check",
    description: "Whether the duckers duck: each sidechained group's level with the key playing and with it silenced.",
    input_schema: schema({ key: { type: "string" }, tracks: NAMES, seconds: { type: "number" }, range: RANGE.range, play_from_bar: RANGE.play_from_bar }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const now = deps.now ?? Date.now;
      const list = trackList(await call("get_tracks", {}));
      const keyName = str(input.key).trim();
      const key = keyName ? list.tracks.find((t) => lower(t.name) === keyName.toLowerCase()) : list.tracks.find((t) => /drums low|kick/i.test(str(t.name)));
      if (!key) throw new Error(`No key track${keyName ? ` called ${keyName}` : " (name it with key)"}.`);
      const asked = texts(input.tracks);
      let ducked: Obj[];
      if (asked.length) ducked = list.tracks.filter((t) => asked.some((a) => a.toLowerCase() === lower(t.name)));
      else {
        ducked = [];
        for (const t of list.tracks) {
          for (const d of objs(t.devices)) {
            if (d.active === false || !["GlueCompressor", "Compressor2"].includes(str(d.class_name))) continue;
            const r = await call("get_device_parameters", { ...refOf(t), device_index: num(d.index) });
            const sc = objs(isObj(r) ? r.parameters : []).find((p) => str(p.name) === "S/C On");
            if (str(sc?.display) === "On") {
              ducked.push(t);
              break;
            }
          }
        }
      }
      ducked = ducked.filter((t) => t !== key);
      if (!ducked.length) throw new Error("No sidechained compressor is switched on (name the tracks to test with tracks).");
      const present = await liveReadings(files, deps.now);
      const instanceOf = (t: Obj) => present.find((r) => lower(instanceName(r)) === lower(t.name));
      const measured = ducked.filter((t) => instanceOf(t));
      const notMeasured = ducked.filter((t) => !instanceOf(t));
      if (!measured.length) throw new Error(`duck_check reads the Kestrine on each group, named after it; none found for ${ducked.map((t) => str(t.name)).join(", ")}.`);
      const seconds = clamp(given(input.seconds) ? input.seconds : 4, 2, 20);
      const names = measured.map((t) => lower(t.name));

      const listen = async (): Promise<Map<string, number>> => {
        const seen = new Map<string, Set<unknown>>();
        const powers = new Map<string, number[]>(names.map((n) => [n, []]));
        const until = now() + seconds * 1000;
        while (now() < until) {
          for (const r of await liveReadings(files, deps.now)) {
            const n = lower(instanceName(r));
            if (!powers.has(n)) continue;
            const stamps = seen.get(n) ?? new Set();
            seen.set(n, stamps);
            if (stamps.has(r.updated)) continue;
            stamps.add(r.updated);
            powers.get(n)!.push(10 ** (bandPowerDb(r) / 10));
          }
          await wait(250);
        }
        const out = new Map<string, number>();
        for (const [n, values] of powers) {
          if (!values.length) continue;
          const kept = values.length > 1 ? values.slice(1) : values;
          const p = kept.reduce((a, b) => a + b, 0) / kept.length;
          out.set(n, p > 0 ? 10 * Math.log10(p) : -140);
        }
        return out;
      };

      // Live's sidechain taps the key after its effects and before its mute: a group key is
      // silenced by muting what plays inside it, a plain key by switching its instrument off.
      const restore: Step[] = [];
      const silence = async () => {
        if (key.is_group === true) {
          const inside = new Set([str(key.name)]);
          for (let grew = true; grew; ) {
            grew = false;
            for (const t of list.tracks) if (inside.has(str(t.group)) && !inside.has(str(t.name))) inside.add(str(t.name)), (grew = true);
          }
          for (const t of list.tracks) {
            if (t === key || !inside.has(str(t.name)) || t.muted === true) continue;
            restore.push({ type: "set_track_mute", params: { ...refOf(t), mute: false } });
            await call("set_track_mute", { ...refOf(t), mute: true });
          }
        } else {
          const d = objs(key.devices).find((x) => x.active !== false);
          if (!d) return;
          restore.push({ type: "set_device_enabled", params: { ...refOf(key), device_index: num(d.index), enabled: true } });
          await call("set_device_enabled", { ...refOf(key), device_index: num(d.index), enabled: false });
        }
      };

      let start: RangeStart | null = null;
      try {
        start = await startRange(call, input);
        await wait(1200);
        const withKey = await listen();
        await silence();
        await wait(600);
        const without = await listen();
        await runSteps(call, restore.splice(0));
        const keyText = str(key.name);
        const results = measured.map((t) => {
          const a = withKey.get(lower(t.name));
          const b = without.get(lower(t.name));
          if (a === undefined || b === undefined || b < -90) return { track: str(t.name), verdict: "not playing here" };
          const gr = round(b - a);
          return {
            track: str(t.name),
            gain_reduction_db: gr,
            verdict:
              gr >= 0.5
                ? `ducks on ${keyText}: ${fixed(gr)} dB louder when ${keyText} stops`
                : `no measurable ducking on ${keyText}: keyed to something else or nothing, or it plays between the hits (an offbeat bass the ducker has already let go of)`,
          };
        });
        const out: Obj = { key: keyText, seconds_each: seconds, results };
        if (notMeasured.length) Object.assign(out, { not_measured: notMeasured.map((t) => str(t.name)), note: "No Kestrine named after these groups." });
        return out;
      } finally {
        await runSteps(call, restore);
        if (start) await endRange(call, start);
      }
    },
  };

  const songPass: AssistantTool = {
    name: "song_pass",
    description: "Play the song (or a bar range) once, read the bus every second, judge it section by section.",
    input_schema: schema({
      sections: { type: "array", items: { type: "object", properties: { name: { type: "string" }, from_bar: { type: "number" }, to_bar: { type: "number" } } } },
      from_bar: { type: "number" },
      to_bar: { type: "number" },
      bus: { type: "string" },
      bars_per_block: { type: "number" },
      max_minutes: { type: "number" },
    }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const now = deps.now ?? Date.now;
      const bus = instanceName(pickBus(await readings(), busArg(input)));
      const info = await sessionOf(call);
      const q = beatsPerBar(info);
      const songBars = Math.max(1, Math.ceil(num(info.song_length) / q));
      const from = given(input.from_bar) ? Math.max(1, Math.trunc(input.from_bar)) : 1;
      const to = given(input.to_bar) ? Math.trunc(input.to_bar) : Infinity;
      let sections: Section[];
      if (Array.isArray(input.sections) && input.sections.length) {
        sections = objs(input.sections).map((s, i) => ({ name: str(s.name) || `section ${i + 1}`, from_bar: Math.trunc(num(s.from_bar, 1)), to_bar: Math.trunc(num(s.to_bar, 1)) }));
        sections = sections
          .map((s) => ({ ...s, from_bar: Math.max(s.from_bar, from), to_bar: Math.min(s.to_bar, to) }))
          .filter((s) => s.to_bar >= s.from_bar);
      } else sections = songSections(await readLocators(call), q, from, Math.min(to, songBars));
      if (!sections.length) throw new Error("No sections to play: give sections or from_bar and to_bar, or set locators in Live.");
      const first = Math.min(...sections.map((s) => s.from_bar));
      const last = Math.max(...sections.map((s) => s.to_bar));
      const tempo = num(info.tempo) > 0 ? num(info.tempo) : 120;
      const lengthS = beatSeconds((last - first + 1) * q, tempo);
      const limit = clamp(given(input.max_minutes) ? input.max_minutes : 8, 1, 20);
      if (lengthS > limit * 60)
        throw new Error(
          `Bars ${first}-${last} take ${Math.round(lengthS / 60)} min at ${tempo} BPM, over max_minutes (${limit}): pass a shorter range or raise max_minutes.`,
        );

      const rows: SongRow[] = [];
      try {
        await call("set_song", { back_to_arranger: false }).catch(() => undefined);
        await call("set_loop", { on: false }).catch(() => undefined);
        await call("play_from", { beats: (first - 1) * q });
        const began = now();
        await wait(1200);
        const seen = new Set<unknown>();
        while (now() - began < (lengthS + 15) * 1000) {
          const list = await liveReadings(files, deps.now);
          const r = list.find((x) => lower(instanceName(x)) === bus.toLowerCase());
          if (r && !seen.has(r.updated)) {
            seen.add(r.updated);
            const transport = isObj(r.transport) ? r.transport : {};
            const bar = num(transport.bar);
            if (transport.playing !== true || bar > last) break;
            const source = sourceFromReadings(r, bus);
            const lufs = lufsOf(r);
            const others: Record<string, number> = {};
            for (const x of list) if (x !== r) others[instanceName(x)] = bandPowerDb(x);
            rows.push({
              bar,
              lufsMomentary: num(lufs.momentary, -140),
              lufsShort: num(lufs.short, -140),
              crestDb: num(meters(r).crestDb),
              correlation: num(meters(r).correlation, 1),
              bands: bandLevels(source),
              parts: others,
            });
          }
          await wait(400);
        }
      } finally {
        await call("stop_playback", {}).catch(() => undefined);
        if (info.loop === true) await call("set_loop", { on: true }).catch(() => undefined);
      }
      if (!rows.length) throw new Error("Kestrine on the bus read nothing while the song played (is Live's arrangement playing through it?).");
      const perBlock = given(input.bars_per_block) ? input.bars_per_block : 4;
      return {
        bus,
        bars: `${first}-${last}`,
        readings: rows.length,
        ...sectionJudgement(rows, sections.map((s) => ({ name: s.name, from: s.from_bar, to: s.to_bar })), perBlock),
      };
    },
  };

  const tryMove: AssistantTool = {
    name: "try_move",
    description:
      "Make a move and hear what it did: read, move, read again; the loudness-matched difference. The move is put back unless keep is true (a kept move gets a change card with Undo).",
    input_schema: schema({
      moves: { type: "array", items: MOVE_SCHEMA },
      keep: { type: "boolean" },
      heroes: NAMES,
      bus: { type: "string" },
      ...RANGE,
    }, ["moves"]),
    async run(input, context) {
      const signal = context?.signal;
      const moves = objs(input.moves);
      if (!moves.length) throw new Error("moves is a list of at least one move");
      const heroes = texts(input.heroes);
      const first = await playRange(deps, input, signal);
      const before = mixPicture(first.readings, busArg(input), heroes);
      const { replies, undo } = await applyMoves(call, moves);
      let after;
      try {
        if (input.range !== "loop" && !given(input.play_from_bar)) await waiter(deps, signal)(clamp(given(input.listen_seconds) ? input.listen_seconds : 4, 3, 20) * 1000);
        after = mixPicture((await playRange(deps, input, signal)).readings, busArg(input), heroes);
      } catch (e) {
        await runSteps(call, undo);
        throw e;
      }
      const kept = input.keep === true;
      if (!kept) await runSteps(call, undo);
      return {
        ...section(first.section),
        moves: replies,
        kept,
        change: pictureChange(before, after),
        before: { issues: before.issues.length, bus: before.bus ? { lufs_short: round(before.bus.lufs_short), true_peak: round(before.bus.true_peak) } : null },
      };
    },
  };

  const mixFix: AssistantTool = {
    name: "mix_fix",
    description:
      "Fix the worst mirror_eq collisions one at a time, each EQ cut kept only when the readings confirm it (a kept cut gets a change card with Undo); other fixes as proposals.",
    input_schema: schema({ max_moves: { type: "number" }, cut_db: { type: "number" }, heroes: NAMES, bus: { type: "string" }, ...RANGE, dry_run: { type: "boolean" } }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const cut = clamp(given(input.cut_db) ? input.cut_db : -2, -4, -0.5);
      const maxMoves = clamp(Math.round(given(input.max_moves) ? input.max_moves : 3), 1, 8);
      const settle = input.range === "loop" || given(input.play_from_bar) ? 0 : clamp(given(input.listen_seconds) ? input.listen_seconds : 4, 3, 20) * 1000;
      const heroes = texts(input.heroes);
      const heroSet = new Set(heroes.map((h) => h.toLowerCase()));
      const read = async () => {
        const played = await playRange(deps, input, signal);
        const sources = await sourcesWithFaders(readingCall, played.readings, busArg(input));
        return { section: played.section, sources, check: mixCheck(sources, { heroes }), picture: mixPicture(played.readings, busArg(input), heroes) };
      };
      let base = await read();
      const list = trackList(await call("get_tracks", {}));
      const kept: Obj[] = [];
      const reverted: Obj[] = [];
      const proposals: Obj[] = [];
      const skipped: string[] = [];
      const collisionsToFix = base.check.collisions.filter((c) => c.who.length >= 2);
      const numberless = (t: string) => t.replace(/\d+(?:\.\d+)?/g, "#");
      let made = 0;
      for (const col of collisionsToFix) {
        if (made >= maxMoves) break;
        const shortOf = (name: string) => base.sources.find((s) => s.name === name)?.lufs?.short ?? -70;
        const lead = col.who.find((w) => heroSet.has(w.toLowerCase())) ?? col.who.reduce((a, b) => (shortOf(b) > shortOf(a) ? b : a));
        const other = col.who.find((w) => w !== lead)!;
        const clash = `${col.who.join(" and ")} ${col.from}-${col.to}`;
        if (col.fix !== "mirror_eq") {
          proposals.push({
            clash,
            fix: col.fix ?? "general",
            advice: col.advice,
            ...(col.fix === "duck" ? { next: "duck_check first (the group may already duck); then the sidechain tool, keyed from the short part" } : {}),
          });
          continue;
        }
        const named = list.tracks.filter((t) => lower(t.name) === other.toLowerCase());
        if (named.length !== 1) {
          skipped.push(`${other}: ${named.length > 1 ? "two tracks have this name, so this Kestrine cannot be matched to one of them" : "no track has this Kestrine' name"}`);
          continue;
        }
        const lo = col.lo_hz || 200;
        const hi = Math.max(lo * 1.26, col.hi_hz || 2 * lo);
        const centre = Math.round(Math.sqrt(lo * hi));
        const ratio = hi / lo;
        const q = round(clamp(Math.sqrt(ratio) / (ratio - 1), 0.7, 4), 1);
        const plan = { clash, track: str(named[0].name), cut: `bell ${centre} Hz ${cut} dB Q ${q}`, why: `${lead} leads there, so ${other} gives way` };
        if (input.dry_run === true) {
          proposals.push({ ...plan, fix: "mirror_eq" });
          continue;
        }
        made++;
        const band = await freeEqBand(call, num(named[0].index));
        const n = band.band;
        let after: typeof base;
        try {
          const set = (parameter: string, v: Obj) => call("set_device_parameter", { ...band.ref, device_index: band.device, parameter, ...v });
          await set(`${n} Filter Type A`, { value: 3 });
          await set(`${n} Frequency A`, { target_display: centre });
          await set(await qParameter(call, band.ref, band.device, n), { target_display: q });
          // EQ Eight's gain raw value is not in dB: it is written by what Live shows.
          await set(`${n} Gain A`, { target_display: cut });
          await set(`${n} Filter On A`, { value: 1 });
          if (settle) await wait(settle);
          after = await read();
        } catch (e) {
          await runSteps(call, band.undo);
          throw e;
        }
        const change = pictureChange(base.picture, after.picture);
        const was = new Set(base.picture.issues.map(numberless));
        const fresh = after.picture.issues.filter((i) => !was.has(numberless(i)));
        const realNew = fresh.filter((i) => !i.includes(other) && !/cancel/i.test(i));
        const readDifferently = fresh.filter((i) => !realNew.includes(i));
        const sameParts = [...col.who].sort().join("\n");
        const same = after.check.collisions.find((c) => [...c.who].sort().join("\n") === sameParts && c.lo_hz <= col.hi_hz && c.hi_hz >= col.lo_hz);
        const shrank = !same || same.severity <= 0.8 * col.severity;
        const elsewhere: Record<string, number> = {};
        for (const b of BANDS) {
          const v = change.bus?.bands_matched_db[b.name];
          if (v === undefined || Math.abs(v) < 1) continue;
          if (b.hi <= lo / 1.41 || b.lo >= hi * 1.41) elsewhere[b.name] = v;
        }
        const report: Obj = { ...plan, clash_after: same ? `severity ${col.severity} -> ${same.severity}` : "gone" };
        if (realNew.length) report.issues_new = realNew;
        if (readDifferently.length) report.read_differently = readDifferently;
        if (Object.keys(elsewhere).length) report.elsewhere_db = elsewhere;
        if (shrank && !realNew.length && !Object.keys(elsewhere).length) {
          kept.push({ ...report, eq: `device ${band.device}, band ${n}` });
          base = after;
        } else {
          await runSteps(call, band.undo);
          reverted.push({ ...report, reason: !shrank ? "the clash did not shrink" : realNew.length ? "it made a new issue" : "it changed the tone away from the clash" });
          if (settle) await wait(settle);
          base = await read();
        }
      }
      const out: Obj = { ...section(base.section), kept, reverted, proposals };
      if (skipped.length) out.skipped = skipped;
      out.issues_now = base.check.issues;
      if (!collisionsToFix.length) out.note = "Kestrine hears no collisions between the parts: nothing to fix.";
      return out;
    },
  };

  const mixReview: AssistantTool = {
    name: "mix_review",
    description: "The bus against the stored references: closest first and the corridor they span; read-only.",
    input_schema: schema({ references: NAMES, bus: { type: "string" }, ...RANGE }),
    async run(input, context) {
      const references = await referenceSnapshots(deps, texts(input.references));
      const played = await playRange(deps, input, context?.signal);
      const bus = instanceName(pickBus(played.readings, busArg(input)));
      const sources = played.readings.map((r) => sourceFromReadings(r, bus));
      const mix = sources.find((s) => s.bus)!;
      return {
        mix: bus,
        ...section(played.section),
        ...corridorReview(mix, references.map((r) => r.source)),
        also: mixCheck(sources).issues.slice(0, 6),
      };
    },
  };

  const mixTarget: AssistantTool = {
    name: "mix_target",
    description: "Small EQ steps toward one reference or the middle of several; apply makes them (each gets a change card with Undo).",
    input_schema: schema({
      reference: { anyOf: [{ type: "string" }, NAMES] },
      apply: { type: "boolean" },
      max_step_db: { type: "number" },
      bus: { type: "string" },
      ...RANGE,
    }, ["reference"]),
    async run(input, context) {
      const names = Array.isArray(input.reference) ? texts(input.reference) : str(input.reference).trim() ? [str(input.reference).trim()] : [];
      if (!names.length) throw new Error("Name the reference snapshot (or a list of them) with reference.");
      const references: MixSource[] = [];
      for (const n of names) references.push(sourceFromSnapshot(await findSnapshot(n, files)));
      const played = await playRange(deps, input, context?.signal);
      const bus = instanceName(pickBus(played.readings, busArg(input)));
      const sources = played.readings.map((r) => sourceFromReadings(r, bus));
      const mix = sources.find((s) => s.bus)!;
      const target = referenceTarget(mix, references);
      const plan = targetPlan(mix, target, sources.filter((s) => !s.bus), given(input.max_step_db) ? input.max_step_db : 2.5);
      const out: Obj = { mix: bus, target: target.name, ...section(played.section), ...plan };
      if (!plan.moves.length) out.next = "Within 1.5 dB of the target in every region.";
      else if (input.apply === true) out.applied = await applyTargetMoves(call, plan.moves);
      else out.next = "Say apply to make these moves, then listen and run mix_target again for the next step.";
      return out;
    },
  };

  const kestrineKey: AssistantTool = {
    name: "kestrine_key",
    description: "The key each instance hears, its fit, runner-up and strongest pitch classes.",
    input_schema: schema({ instance: { type: "string" } }),
    async run(input) {
      const want = lower(input.instance);
      const list = (await readings()).filter((r) => lower(instanceName(r)).includes(want));
      if (!list.length) throw new Error(NO_INSTANCE);
      return list.map((r) => {
        const key = isObj(r.key) ? r.key : null;
        if (!key) return { instance: instanceName(r), version: r.version, note: "This Kestrine publishes no key reading; update to 0.12.0." };
        const chroma = Array.isArray(key.chroma) ? key.chroma.map((v) => num(v)) : [];
        const strongest = chroma
          .map((v, i) => ({ v, i }))
          .sort((a, b) => b.v - a.v)
          .slice(0, 5)
          .map(({ v, i }) => `${PITCHES[i % 12]} ${Math.round(v * 100)}%`);
        const heard = Math.round(num(key.heardSeconds));
        return {
          instance: instanceName(r),
          key: typeof key.name === "string" ? key.name : null,
          runner_up: typeof key.runnerUp === "string" ? key.runnerUp : null,
          fit: given(key.correlation) ? round(key.correlation, 2) : null,
          margin: given(key.margin) ? round(key.margin, 3) : null,
          heard_seconds: heard,
          strongest,
          ...(num(key.heardSeconds) < 8 ? { note: "Less than 8 s heard: let it play longer for a steadier reading." } : {}),
        };
      });
    },
  };

  const snapshots: AssistantTool = {
    name: "kestrine_snapshots",
    description: "The stored snapshots: list them, one's reading, or the tonal difference between two (or an instance and a snapshot).",
    input_schema: schema({ name: { type: "string" }, compare_to: { type: "string" } }),
    async run(input) {
      const name = str(input.name).trim();
      if (!name) {
        return (await snapshotFiles(files)).map((s) => ({
          name: s.name,
          created: s.created,
          source: s.source,
          lufsI: given(s.lufsI) ? round(s.lufsI) : null,
          lufsS: given(s.lufsS) ? round(s.lufsS) : null,
          correlation: given(s.correlation) ? round(s.correlation, 2) : null,
        }));
      }
      const snapshot = await findSnapshot(name, files);
      const reference = sourceFromSnapshot(snapshot);
      const other = str(input.compare_to).trim();
      if (!other) {
        return {
          name: snapshot.name,
          source: snapshot.source,
          lufs: given(snapshot.lufsI) ? round(snapshot.lufsI) : null,
          truePeakDb: given(reference.truePeakDb) ? round(reference.truePeakDb) : null,
          reading: partReading(reference),
        };
      }
      const live = (await liveReadings(files, deps.now)).find((r) => lower(instanceName(r)) === other.toLowerCase());
      const mine = live ? sourceFromReadings(live) : sourceFromSnapshot(await findSnapshot(other, files));
      return { mine: mine.name, reference: reference.name, ...tonalCompare(mine, reference) };
    },
  };

  return [contribution, findSpace, duckCheck, songPass, tryMove, mixFix, mixReview, mixTarget, kestrineKey, snapshots];
}
