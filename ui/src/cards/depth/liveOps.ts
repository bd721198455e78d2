// The Depth card's changes in Live: an EQ Eight on a return, and switching this track's chain
// off and back on. Every step goes through one command function, so the same code runs against
// the plug-in and against a test's link to the Remote Script.
import type { CommandReply } from "../../bridge/native";
import { normaliseDeviceParameters, normaliseLiveTrack, type DeviceParameter, type LiveTrack } from "../../bridge/liveRecords";
import { isObject, num } from "../../bridge/read";
import { FIXED_EQ, type AuditReturn } from "./depthLogic";

export type Command = (type: string, params?: Record<string, unknown>) => Promise<CommandReply>;

export const NO_ANSWER = "Live did not answer.";

// Item names for each filter, most wanted first: the gentle 12 dB/oct cuts before any other.
const LOW_CUT_NAMES = [/low cut 12/i, /12 ?db.*low/i, /low ?cut/i];
const BELL_NAMES = [/bell/i];
const HIGH_CUT_NAMES = [/high cut 12/i, /12 ?db.*high/i, /high ?cut/i];

/** The first item matching the first alternative that matches any; else the fallback. */
export function filterTypeIndex(items: readonly string[] | undefined, names: readonly RegExp[], fallback: number): number {
  for (const name of names) {
    const i = (items ?? []).findIndex((item) => name.test(item));
    if (i >= 0) return i;
  }
  return fallback;
}

interface Setting {
  parameter: string;
  value?: number;
  type?: { names: readonly RegExp[]; fallback: number };
  display?: number;
}

const EQ_SETTINGS: Setting[] = [
  { parameter: "1 Filter On A", value: 1 },
  { parameter: "1 Filter Type A", type: { names: LOW_CUT_NAMES, fallback: 1 } },
  { parameter: "1 Frequency A", value: FIXED_EQ.lowCutHz, display: FIXED_EQ.lowCutHz },
  { parameter: "2 Filter On A", value: 1 },
  { parameter: "2 Filter Type A", type: { names: BELL_NAMES, fallback: 3 } },
  { parameter: "2 Frequency A", value: FIXED_EQ.bellHz, display: FIXED_EQ.bellHz },
  { parameter: "2 Gain A", value: FIXED_EQ.bellDb },
  { parameter: "8 Filter On A", value: 1 },
  { parameter: "8 Filter Type A", type: { names: HIGH_CUT_NAMES, fallback: 6 } },
  { parameter: "8 Frequency A", value: FIXED_EQ.highCutHz, display: FIXED_EQ.highCutHz },
];

export function addEqMessage(r: Pick<AuditReturn, "kind" | "name">): string {
  return (
    `Added an EQ Eight after the ${r.kind} on ${r.name}: low cut ${FIXED_EQ.lowCutHz} Hz, ${FIXED_EQ.bellDb} dB at ${FIXED_EQ.bellHz} Hz, ` +
    `high cut ${FIXED_EQ.highCutHz / 1000} kHz. Switch it off in Live if you prefer the return as it was.`
  );
}

async function parametersOf(command: Command, at: Record<string, unknown>): Promise<DeviceParameter[] | null> {
  const reply = await command("get_device_parameters", at);
  if (!reply.ok) return null;
  const result = isObject(reply.result) ? reply.result : {};
  const list = normaliseDeviceParameters(result.parameters);
  return list.length > 0 ? list : null;
}

/** A failed Add EQ; `leftInLive` when the EQ Eight it loaded could not be taken out again. */
export class AddEqError extends Error {
  constructor(
    message: string,
    readonly leftInLive: boolean,
  ) {
    super(message);
  }
}

// A reason from Live or the link, to sit inside a sentence of ours.
const reasonOf = (e: unknown, fallback: string) => (e instanceof Error ? e.message : String(e || fallback)).trim().replace(/\.$/, "") || fallback;

/**
 * Loads and sets the EQ; the message on success. A failure after the load takes the EQ Eight
 * out again, so the return is left as it was, or says in the sentence it throws where it stays.
 */
export async function addEq(command: Command, r: AuditReturn): Promise<string> {
  const loaded = await command("load_device", { return_index: r.index, name: "EQ Eight", before_device_index: r.effectIndex + 1 });
  const result = loaded.ok && isObject(loaded.result) ? loaded.result : null;
  const deviceIndex = result ? num(result.device_index, -1) : -1;
  if (deviceIndex < 0) throw new AddEqError(`Live did not load an EQ Eight on ${r.name}.`, false);
  const at = { return_index: r.index, device_index: deviceIndex };
  try {
    await setUpEq(command, r, at);
  } catch (e) {
    const failure = e instanceof Error ? e.message : String(e);
    const removal = await removeLoadedEq(command, r, deviceIndex);
    throw new AddEqError(`${failure} ${removal.text}`, !removal.removed);
  }
  return addEqMessage(r);
}

async function setUpEq(command: Command, r: AuditReturn, at: { return_index: number; device_index: number }): Promise<void> {
  const params = await parametersOf(command, at);
  if (!params) throw new Error("Could not read the new EQ Eight.");
  // Every parameter found before the first write: a device it cannot finish gets none.
  const writes = EQ_SETTINGS.map((s) => {
    const p = params.find((x) => x.name === s.parameter);
    if (!p) throw new Error(`This EQ Eight has no parameter called ${s.parameter}.`);
    return { setting: s, value: s.type ? filterTypeIndex(p.items, s.type.names, s.type.fallback) : s.value! };
  });
  for (const { setting: s, value } of writes) {
    const sent: Record<string, unknown> = { ...at, parameter: s.parameter, value };
    if (s.display !== undefined) sent.target_display = s.display;
    const reply = await command("set_device_parameter", sent);
    if (!reply.ok) throw new Error(`Live did not set ${s.parameter} on the new EQ Eight on ${r.name} (${reasonOf(reply.error, NO_ANSWER)}).`);
  }
  const wanted = writes.filter((w) => w.setting.type).map((w) => ({ parameter: w.setting.parameter, value: w.value }));
  // Done only when the EQ is where it was put, with its filters as chosen.
  const check = await parametersOf(command, at);
  const misses = wanted.filter((w) => Math.round(check?.find((p) => p.name === w.parameter)?.value ?? -1) !== w.value);
  if (!check || misses.length > 0) throw new Error(`Live did not keep the new EQ Eight's settings on ${r.name}.`);
}

/**
 * Takes out the EQ Eight this call loaded: only when that place still holds an EQ Eight on the
 * same return, and removed only once Live says which device went.
 */
async function removeLoadedEq(command: Command, r: AuditReturn, deviceIndex: number): Promise<{ removed: boolean; text: string }> {
  const at = { return_index: r.index, device_index: deviceIndex };
  const stays = (why: string) => ({
    removed: false,
    text: `The EQ Eight it loaded could not be taken out again (${why}): it stays on ${r.name}, device ${deviceIndex + 1} in the chain, half set. Delete it in Live.`,
  });
  const read = await command("get_device_parameters", at);
  const there = read.ok && isObject(read.result) ? read.result : null;
  if (!there) return stays(reasonOf(read.error, NO_ANSWER));
  if (there.device !== "EQ Eight" || there.track !== r.name) {
    return {
      removed: false,
      text: `The chain on ${r.name} changed meanwhile, so nothing was taken out: the EQ Eight it loaded may still be there, half set. Check ${r.name} in Live.`,
    };
  }
  const gone = await command("delete_device", at);
  const result = gone.ok && isObject(gone.result) ? gone.result : null;
  if (!result) return stays(reasonOf(gone.error, NO_ANSWER));
  if (result.removed !== "EQ Eight" || result.track !== r.name) return stays(`Live removed ${String(result.removed)} instead`);
  return { removed: true, text: `The EQ Eight it loaded was taken out again, so ${r.name} is as it was.` };
}

// ---------------------------------------------------------------------------------------------
// Bypass my chain

export interface SwitchedDevice {
  index: number;
  name: string;
}

export interface BypassTarget {
  /** −1 for the master. */
  trackIndex: number;
  trackName: string;
  devices: SwitchedDevice[];
}

function tracksOf(result: unknown): { tracks: LiveTrack[]; master: LiveTrack | null } {
  const r = isObject(result) ? result : {};
  const tracks = (Array.isArray(r.tracks) ? r.tracks : []).map(normaliseLiveTrack).filter((t): t is LiveTrack => t !== null);
  const master = normaliseLiveTrack(r.master);
  return { tracks, master: master ? { ...master, index: -1 } : null };
}

async function readTracks(command: Command) {
  const reply = await command("get_tracks");
  if (!reply.ok) throw new Error(reply.error || NO_ANSWER);
  return tracksOf(reply.result);
}

/** The devices before the first instance of Kestrine that are switched on. */
export function devicesBefore(track: LiveTrack): SwitchedDevice[] {
  const first = track.devices.findIndex((d) => d.kestrine);
  const before = first < 0 ? track.devices : track.devices.slice(0, first);
  return before.filter((d) => d.active && !d.kestrine).map((d) => ({ index: d.index, name: d.name }));
}

/** Finds the track named as this instance and the devices to switch off. */
export async function bypassTarget(command: Command, instanceName: string): Promise<BypassTarget> {
  const { tracks, master } = await readTracks(command);
  const track = [...tracks, ...(master ? [master] : [])].find((t) => t.name === instanceName);
  if (!track) throw new Error(`No Live track is called "${instanceName}". Name this instance after its track first (Live pill, Find my track).`);
  const devices = devicesBefore(track);
  if (devices.length === 0) throw new Error(`Nothing is switched on before Kestrine on ${track.name}: the track is already raw.`);
  return { trackIndex: track.index, trackName: track.name, devices };
}

const namesOf = (devices: readonly SwitchedDevice[]) => devices.map((d) => d.name).join(", ");

/** The devices Live shows switched off (or cannot show at all) among `devices`. */
async function stillOff(command: Command, t: BypassTarget, devices: readonly SwitchedDevice[]): Promise<SwitchedDevice[]> {
  const off: SwitchedDevice[] = [];
  for (const d of devices) {
    const params = await parametersOf(command, { track_index: t.trackIndex, device_index: d.index });
    const on = params?.find((p) => p.name === "Device On");
    if (!on || on.value <= 0.5) off.push(d);
  }
  return off;
}

/**
 * Switches the chain off. A switch-off that fails part way switches back on whatever it did
 * switch off, and the sentence it throws says what stayed off.
 */
export async function switchOff(command: Command, t: BypassTarget): Promise<void> {
  const reply = await command("set_devices_enabled", { track_index: t.trackIndex, devices: t.devices.map((d) => d.index), enabled: false });
  if (reply.ok) return;
  const failed = "Live did not switch the devices off.";
  const off = await stillOff(command, t, t.devices);
  if (off.length === 0) throw new Error(failed);
  const again = await command("set_devices_enabled", { track_index: t.trackIndex, devices: off.map((d) => d.index), enabled: true });
  const left = await stillOff(command, t, off);
  if (left.length === 0) throw new Error(`${failed} ${namesOf(off)} went off on the way and ${off.length === 1 ? "is" : "are"} on again.`);
  const why = again.ok ? "" : ` (${reasonOf(again.error, NO_ANSWER)})`;
  throw new Error(`${failed} ${namesOf(left)} stayed off on ${t.trackName}${why}. Switch ${left.length === 1 ? "it" : "them"} on in Live.`);
}

/**
 * Switches the same devices back on, by name and place, and reads each one back. Throws a
 * sentence when the chain changed since, or when any device stayed off.
 */
export async function putBack(command: Command, t: BypassTarget): Promise<void> {
  let read: Awaited<ReturnType<typeof readTracks>>;
  try {
    read = await readTracks(command);
  } catch (e) {
    const why = e instanceof Error ? e.message : String(e);
    throw new Error(`Put back failed (${why}): ${namesOf(t.devices)} stayed off on ${t.trackName}. Switch them on in Live.`, {
      cause: e,
    });
  }
  const { tracks, master } = read;
  const track = t.trackIndex === -1 ? master : (tracks.find((x) => x.index === t.trackIndex) ?? null);
  const moved = t.devices.filter((d) => track?.devices.find((x) => x.index === d.index)?.name !== d.name);
  if (!track || track.name !== t.trackName || moved.length > 0) {
    throw new Error(
      `The chain on ${t.trackName} changed while it was off, so nothing was switched back on. Switch ${namesOf(t.devices)} back on in Live.`,
    );
  }
  const reply = await command("set_devices_enabled", { track_index: t.trackIndex, devices: t.devices.map((d) => d.index), enabled: true });
  const stayedOff: SwitchedDevice[] = [];
  for (const d of t.devices) {
    const params = reply.ok ? await parametersOf(command, { track_index: t.trackIndex, device_index: d.index }) : null;
    const on = params?.find((p) => p.name === "Device On");
    if (!on || on.value <= 0.5) stayedOff.push(d);
  }
  if (stayedOff.length > 0) {
    const why = reply.ok ? "" : ` (${reply.error || NO_ANSWER})`;
    throw new Error(`Put back failed${why}: ${namesOf(stayedOff)} stayed off on ${t.trackName}. Switch ${stayedOff.length === 1 ? "it" : "them"} on in Live.`);
  }
}
