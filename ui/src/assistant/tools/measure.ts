// The steps the listening tools share: play a range and read every instance, pick the bus,
// make moves while noting what puts each back, and find an EQ band that is free to use.
import { isBusName, liveReadings, snapshotFiles, sourceFromSnapshot, type MixSource, type PlanMove } from "../../mix";
import { throwIfStopped, waitUnlessStopped } from "../abort";
import { NO_INSTANCE, type ListeningDeps } from "./listeningDeps";
import { barStart, beatSeconds, beatsPerBar, displayNumber, isObj, num, objs, str, trackList, type LiveCall, type Obj, type TrackList } from "./live";
import { EQ_TYPES, eqInFront } from "./liveTools";

export const NO_LOOP = "No loop brace set: select the range in Live and press Ctrl+L (Cmd+L).";
export const NOT_PLAYING = "Live is not playing: start the section to judge (or pass range: loop, or play_from_bar).";
export const NO_MOVE =
  "No move given: each move names a track (track_name, track_index, return_name or -1 for Main) and volume_db, pan, mute, send_index + send_db, or device_index with device_on or parameter + value / target_display.";
export const NO_REFERENCES =
  "Kestrine has no reference snapshots yet: play a mix you like into Kestrine and capture it from its Compare menu.";

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const given = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
/** A bar number as text: whole bars without decimals. */
const barText = (b: number) => String(Math.round(b * 1000) / 1000);

export interface Step {
  type: string;
  params: Obj;
}

/** A wait the producer's Stop ends with the Stop error. */
export function waiter(deps: ListeningDeps, signal?: AbortSignal): (ms: number) => Promise<void> {
  const sleep = deps.sleep ?? waitUnlessStopped;
  return async (ms) => {
    await sleep(ms, signal);
    throwIfStopped(signal);
  };
}

export async function sessionOf(call: LiveCall): Promise<Obj> {
  const s = await call("get_session_info", {});
  return isObj(s) ? s : {};
}

export interface RangeArgs {
  range?: unknown;
  play_from_bar?: unknown;
  listen_seconds?: unknown;
}

export interface RangeStart {
  /** This start set Live playing (so its end stops it). */
  started: boolean;
  /** The loop was off before this start switched it on. */
  loopWasOff: boolean;
  section?: string;
  /** How long to listen before reading. */
  listenMs: number;
  session: Obj;
}

/** Starts the range the arguments name: the loop brace, or from a bar; else Live must already play when playing is required. */
export async function startRange(call: LiveCall, args: RangeArgs, requirePlaying = true): Promise<RangeStart> {
  const session = await sessionOf(call);
  const wasPlaying = session.is_playing === true;
  const loop = args.range === "loop";
  const fromBar = given(args.play_from_bar) ? Math.max(1, Math.trunc(args.play_from_bar)) : null;
  const listen = given(args.listen_seconds) ? args.listen_seconds : null;
  if (!loop && fromBar === null) {
    if (requirePlaying && !wasPlaying) throw new Error(NOT_PLAYING);
    return { started: false, loopWasOff: false, listenMs: 0, session };
  }
  const perBar = beatsPerBar(session);
  await call("set_song", { back_to_arranger: false }).catch(() => undefined);
  if (loop) {
    const selection = await call("get_selection", {});
    const brace = isObj(selection) && isObj(selection.loop) ? selection.loop : {};
    const start = num(brace.start);
    const length = num(brace.length);
    if (!(length > 0)) throw new Error(NO_LOOP);
    const loopWasOff = brace.on !== true;
    await call("set_loop", { on: true, start, length }).catch(() => undefined);
    await call("play_from", { beats: start });
    return {
      started: !wasPlaying,
      loopWasOff,
      section: `bars ${barText(start / perBar + 1)}-${barText((start + length) / perBar + 1)}`,
      listenMs: clamp(listen ?? beatSeconds(length, num(session.tempo)), 3, 20) * 1000,
      session,
    };
  }
  await call("play_from", { beats: barStart(fromBar!, perBar) });
  return { started: !wasPlaying, loopWasOff: false, section: `from bar ${fromBar}`, listenMs: clamp(listen ?? 4, 2, 20) * 1000, session };
}

/** Puts the transport back as the start found it: stops what it started, switches off a loop it switched on. */
export async function endRange(call: LiveCall, start: RangeStart): Promise<void> {
  if (start.started) await call("stop_playback", {}).catch(() => undefined);
  if (start.loopWasOff) await call("set_loop", { on: false }).catch(() => undefined);
}

const momentary = (r: Obj) => {
  const meters = isObj(r.meters) ? r.meters : {};
  const lufs = isObj(meters.lufs) ? meters.lufs : {};
  return num(lufs.momentary, -140);
};

/** Plays the range (when one is named), listens, and reads every instance once sound arrives. */
export async function playRange(deps: ListeningDeps, args: RangeArgs, signal?: AbortSignal): Promise<{ readings: Obj[]; section?: string }> {
  const wait = waiter(deps, signal);
  const start = await startRange(deps.call, args, false);
  try {
    if (start.listenMs > 0) await wait(start.listenMs);
    let list = await liveReadings(deps.files, deps.now);
    for (let i = 0; i < 24 && list.length > 0 && list.every((r) => momentary(r) < -60); i++) {
      await wait(500);
      list = await liveReadings(deps.files, deps.now);
    }
    if (!list.length) throw new Error(NO_INSTANCE);
    return { readings: list, ...(start.section ? { section: start.section } : {}) };
  } finally {
    await endRange(deps.call, start);
  }
}

export const instanceName = (r: Obj) => str(r.instance);

/** The bus instance: the one named so, else the first the bus rule picks. */
export function pickBus(readings: Obj[], name?: string): Obj {
  const want = (name ?? "").trim();
  const bus = want
    ? readings.find((r) => instanceName(r).toLowerCase() === want.toLowerCase())
    : readings.find((r) => isBusName(instanceName(r)));
  if (bus) return bus;
  throw new Error(
    `No Kestrine on the mix bus${want ? ` called ${want}` : ""} (instances: ${readings.map(instanceName).join(", ")}). Put one on the master, or name it with bus.`,
  );
}

/** The named snapshots, else every snapshot the producer captured (not the assistant's own). */
export async function referenceSnapshots(deps: ListeningDeps, names: string[]): Promise<{ name: string; source: MixSource }[]> {
  const all = await snapshotFiles(deps.files);
  const nameOf = (s: Obj) => str(s.name);
  let chosen: Obj[];
  if (names.length) {
    chosen = names.map((n) => {
      const want = n.toLowerCase();
      const s = all.find((x) => nameOf(x).toLowerCase() === want) ?? all.find((x) => nameOf(x).toLowerCase().includes(want));
      if (!s) throw new Error(`No Kestrine snapshot called ${n} (have: ${all.length ? all.map(nameOf).join(", ") : "none"})`);
      return s;
    });
  } else chosen = all.filter((s) => !str(s.source).startsWith("Veltrane:"));
  if (!chosen.length) throw new Error(NO_REFERENCES);
  return chosen.map((s) => ({ name: nameOf(s), source: sourceFromSnapshot(s) }));
}

// --- Moves -------------------------------------------------------------------------------

interface Target {
  ref: Obj;
  name: string;
  track: Obj;
  routing: Obj;
}

function moveTarget(list: TrackList, routing: TrackList, move: Obj): Target | null {
  const byName = (all: Obj[], name: string) => all.find((t) => str(t.name) === name) ?? all.find((t) => str(t.name).toLowerCase() === name.toLowerCase());
  if (typeof move.return_name === "string" || given(move.return_index)) {
    const t = typeof move.return_name === "string" ? byName(list.returns, move.return_name) : list.returns[move.return_index as number];
    if (!t) {
      const which = typeof move.return_name === "string" ? move.return_name : String(move.return_index);
      throw new Error(`No return ${which} (returns: ${list.returns.map((r) => str(r.name)).join(", ")})`);
    }
    const i = num(t.index);
    return { ref: { return_index: i }, name: str(t.name), track: t, routing: routing.returns[i] ?? {} };
  }
  if (typeof move.track_name === "string") {
    const t = byName(list.tracks, move.track_name);
    if (!t) throw new Error(`No track called "${move.track_name}" in the set now; call get_mix`);
    const i = num(t.index);
    return { ref: { track_index: i }, name: str(t.name), track: t, routing: routing.tracks[i] ?? {} };
  }
  if (given(move.track_index)) {
    if (move.track_index === -1) return { ref: { track_index: -1 }, name: str(list.master.name, "Main"), track: list.master, routing: routing.master };
    const t = list.tracks[move.track_index];
    if (!t) throw new Error(`Track ${move.track_index} does not exist`);
    return { ref: { track_index: move.track_index }, name: str(t.name), track: t, routing: routing.tracks[move.track_index] ?? {} };
  }
  return null;
}

/** Makes the moves in order, noting before each write what puts it back; the undo steps come newest first. */
/** One move as `applyMoves` reads it: the schema the model is given for try_move's moves. */
export const MOVE_SCHEMA = {
  type: "object",
  description: "One move: a target (track_name, track_index with -1 for Main, return_name or return_index) and what to change on it.",
  properties: {
    track_name: { type: "string", description: "the track, by its name in Live (the name wins over a stale index)" },
    track_index: { type: "number", description: "the track by position from 0; -1 is Main" },
    return_name: { type: "string", description: "a return, by its name" },
    return_index: { type: "number", description: "a return by position from 0" },
    volume_db: { type: "number", description: "the fader, in dB" },
    pan: { type: "number", description: "-1 left to 1 right" },
    mute: { type: "boolean" },
    send_index: { type: "number", description: "which send, from 0 (return A is 0); with send_db" },
    send_db: { type: "number", description: "the send's level in dB; with send_index" },
    device_index: { type: "number", description: "a device on the target by position from 0; with device_on or parameter" },
    chain_path: { type: "array", items: { type: "number" }, description: "inside a rack: the chain and device positions leading to the device" },
    device_on: { type: "boolean", description: "switch the device on or off" },
    parameter: { type: "string", description: "a parameter of the device, by its exact name; with value or target_display" },
    value: { type: "number", description: "the parameter's raw value" },
    target_display: { type: "number", description: "the number the parameter should show (dB, Hz, ...), instead of value" },
  },
};

export async function applyMoves(call: LiveCall, moves: Obj[]): Promise<{ replies: unknown[]; undo: Step[] }> {
  const list = trackList(await call("get_tracks", {}));
  const routing = trackList(await call("get_routing", {}));
  const replies: unknown[] = [];
  const undo: Step[] = [];
  const write = async (type: string, params: Obj, back: Step) => {
    undo.unshift(back);
    replies.push(await call(type, params));
  };
  for (const move of moves) {
    const target = moveTarget(list, routing, move);
    if (!target) continue;
    const { ref, track } = target;
    if (given(move.volume_db)) await write("set_track_volume", { ...ref, db: move.volume_db }, { type: "set_track_volume", params: { ...ref, value: num(track.volume) } });
    if (given(move.pan)) await write("set_track_pan", { ...ref, pan: clamp(move.pan, -1, 1) }, { type: "set_track_pan", params: { ...ref, pan: num(track.pan) } });
    if (typeof move.mute === "boolean") await write("set_track_mute", { ...ref, mute: move.mute }, { type: "set_track_mute", params: { ...ref, mute: track.muted === true } });
    if (given(move.send_index) && given(move.send_db)) {
      const old = objs(target.routing.sends).find((s) => num(s.index, -1) === move.send_index);
      await write("set_send", { ...ref, send_index: move.send_index, db: move.send_db }, { type: "set_send", params: { ...ref, send_index: move.send_index, value: num(old?.value) } });
    }
    if (given(move.device_index)) {
      const device = { ...ref, device_index: move.device_index, ...(Array.isArray(move.chain_path) ? { chain_path: move.chain_path } : {}) };
      if (typeof move.device_on === "boolean") {
        const d = objs(track.devices).find((x) => num(x.index, -1) === move.device_index);
        await write("set_device_enabled", { ...device, enabled: move.device_on }, { type: "set_device_enabled", params: { ...device, enabled: d?.active !== false } });
      }
      if (typeof move.parameter === "string" && (given(move.value) || given(move.target_display))) {
        const r = await call("get_device_parameters", device);
        const p = objs(isObj(r) ? r.parameters : []).find((x) => str(x.name) === move.parameter);
        if (!p) throw new Error(`No parameter ${move.parameter} on device ${move.device_index} of ${target.name}`);
        const value = given(move.value) ? { value: move.value } : { target_display: move.target_display };
        await write("set_device_parameter", { ...device, parameter: move.parameter, ...value }, { type: "set_device_parameter", params: { ...device, parameter: move.parameter, value: num(p.value) } });
      }
    }
  }
  if (!replies.length) throw new Error(NO_MOVE);
  return { replies, undo };
}

/** Runs undo steps in order, each failure ignored. */
export async function runSteps(call: LiveCall, steps: Step[]): Promise<void> {
  for (const step of steps) await call(step.type, step.params).catch(() => undefined);
}

// --- EQ bands ----------------------------------------------------------------------------

const MID_SIDE = /(^|[^a-z])(m\s*[/-]?\s*s|mid\s*[/-]?\s*side)([^a-z]|$)/i;
const CHAIN_TAIL = /kestrine|veltrane/i;

export interface FreeBand {
  ref: Obj;
  device: number;
  band: number;
  /** What puts the band (or the whole EQ) back as it was, in order. */
  undo: Step[];
}

export const bandParams = (band: number) => [`${band} Filter On A`, `${band} Filter Type A`, `${band} Frequency A`, `${band} Gain A`, `${band} Q A`, `${band} Resonance A`];

/** A band of an EQ Eight in the track's own chain that is switched off; else a new EQ Eight with every band off. */
export async function freeEqBand(call: LiveCall, trackIndex: number): Promise<FreeBand> {
  const list = trackList(await call("get_tracks", {}));
  const track = list.tracks[trackIndex];
  if (!track) throw new Error(`Track ${trackIndex} does not exist`);
  const ref = { track_index: trackIndex };
  const devices = objs(track.devices);
  let end = devices.length;
  while (end > 0 && (str(devices[end - 1].class_name) === "StereoGain" || CHAIN_TAIL.test(str(devices[end - 1].name)))) end--;
  const eqs = devices.slice(0, end).filter((d) => str(d.class_name) === "Eq8" && !MID_SIDE.test(str(d.name)));
  for (const eq of [...eqs].reverse()) {
    const device = num(eq.index);
    const r = await call("get_device_parameters", { ...ref, device_index: device });
    const params = objs(isObj(r) ? r.parameters : []);
    for (let band = 2; band <= 7; band++) {
      const on = params.find((p) => str(p.name) === `${band} Filter On A`);
      if (!on || num(on.value, 1) !== 0) continue;
      // Everything the fix writes on the band, back to what it was; the switch last so the band is off throughout.
      const undo: Step[] = bandParams(band)
        .slice(1)
        .flatMap((name) => {
          const p = params.find((x) => str(x.name) === name);
          return p ? [{ type: "set_device_parameter", params: { ...ref, device_index: device, parameter: name, value: num(p.value) } }] : [];
        });
      undo.unshift({ type: "set_device_parameter", params: { ...ref, device_index: device, parameter: `${band} Filter On A`, value: 0 } });
      return { ref, device, band, undo };
    }
  }
  const loaded = await call("load_device", { ...ref, name: "EQ Eight", ...(end < devices.length ? { before_device_index: end } : {}) });
  let device = num(isObj(loaded) ? loaded.device_index : undefined, -1);
  if (device < 0) throw new Error(`Live did not load an EQ Eight on ${str(track.name)}.`);
  if (device > end) {
    await call("move_device", { ...ref, device_index: device, to_track_index: trackIndex, to_index: end });
    device = end;
  }
  const undo: Step[] = [{ type: "delete_device", params: { ...ref, device_index: device } }];
  try {
    for (let band = 1; band <= 8; band++) await call("set_device_parameter", { ...ref, device_index: device, parameter: `${band} Filter On A`, value: 0 });
  } catch (e) {
    await runSteps(call, undo);
    throw e;
  }
  return { ref, device, band: 2, undo };
}

/** The resonance parameter of band N as this EQ Eight names it. */
export async function qParameter(call: LiveCall, ref: Obj, device: number, band: number): Promise<string> {
  const r = await call("get_device_parameters", { ...ref, device_index: device });
  return objs(isObj(r) ? r.parameters : []).some((p) => str(p.name) === `${band} Q A`) ? `${band} Q A` : `${band} Resonance A`;
}

const TARGET_TYPES: Record<string, number> = { low_shelf: EQ_TYPES.low_shelf, bell: EQ_TYPES.bell, high_shelf: EQ_TYPES.high_shelf };

/** A planned move as the tools apply it: the plan's reason is not needed to make it. */
export type TargetMove = Omit<PlanMove, "why">;

const hzDisplay = (hz: number) => (hz >= 1000 ? `${Math.round(hz / 10) / 100} kHz` : `${Math.round(hz)} Hz`);
const dbDisplay = (db: number) => `${db > 0 ? "+" : ""}${db.toFixed(1)} dB`;

/** Makes each planned step on the EQ Eight before the part's Kestrine; one line per step, or why it was not made. */
export async function applyTargetMoves(call: LiveCall, moves: TargetMove[]): Promise<string[]> {
  const lines: string[] = [];
  for (const move of moves) {
    const list = trackList(await call("get_tracks", {}));
    const track = list.tracks.find((t) => str(t.name).toLowerCase() === move.track.toLowerCase());
    if (!track) {
      lines.push(`${move.region}: no track called ${move.track} (name the Kestrine instance after its track)`);
      continue;
    }
    const ref = { track_index: num(track.index) };
    const device = await eqInFront(call, list, { track, ref, name: str(track.name) });
    const r = await call("get_device_parameters", { ...ref, device_index: device });
    const params = objs(isObj(r) ? r.parameters : []);
    const value = (name: string) => params.find((p) => str(p.name) === name);
    const n = move.band;
    const on = num(value(`${n} Filter On A`)?.value, 0) !== 0;
    const oldGain = on ? (displayNumber(value(`${n} Gain A`)?.display) ?? 0) : 0;
    const newGain = clamp(oldGain + move.step_db, -6, 3);
    const set = (parameter: string, v: Obj) => call("set_device_parameter", { ...ref, device_index: device, parameter, ...v });
    await set(`${n} Filter On A`, { value: 1 });
    await set(`${n} Filter Type A`, { value: TARGET_TYPES[move.type] ?? EQ_TYPES.bell });
    await set(`${n} Frequency A`, { target_display: move.hz });
    await set(params.some((p) => str(p.name) === `${n} Q A`) ? `${n} Q A` : `${n} Resonance A`, { target_display: move.q });
    await set(`${n} Gain A`, { target_display: newGain });
    lines.push(`${str(track.name)}: ${move.region} ${move.type.replace("_", " ")} ${hzDisplay(move.hz)} ${dbDisplay(newGain)} (was ${oldGain.toFixed(1)} dB)`);
  }
  return lines;
}
