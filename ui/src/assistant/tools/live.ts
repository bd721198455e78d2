// The Live side of the assistant's tools: one command call over the native Live function, and
// the lookups every tool shares (tracks by what the producer calls them, devices, bars to beats).

export type Obj = Record<string, unknown>;

/** One Live command as the page's native call answers it. */
export interface NativeReply {
  ok: boolean;
  error?: string;
  result?: unknown;
}
export type NativeLive = (type: string, params: Obj) => Promise<NativeReply | null | undefined>;

/** A Live command that resolves with its result or throws a sentence. */
export type LiveCall = (type: string, params?: Obj) => Promise<unknown>;

export const NOT_CONNECTED = "Kestrine is not connected to Live (Settings → Live).";

export const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
export const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
export const str = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
export const num = (v: unknown, fallback = 0): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export function makeLiveCall(native: NativeLive): LiveCall {
  return async (type, params = {}) => {
    const reply = await native(type, params);
    if (!reply) throw new Error(NOT_CONNECTED);
    if (!reply.ok) throw new Error(reply.error || `${type} failed`);
    return reply.result;
  };
}

/** Quarter-note beats in one bar of the signature (4 when Live reports none). */
export function beatsPerBar(session: Obj): number {
  const n = num(session.signature_numerator, 0) || 4;
  const d = num(session.signature_denominator, 0) || 4;
  return (n * 4) / d;
}

/** The beat where a bar starts (bar 1 at beat 0). */
export const barStart = (bar: number, perBar: number) => (bar - 1) * perBar;

/** Seconds of a number of beats at Live's tempo (120 when it reports none). */
export function beatSeconds(beats: number, tempo: number): number {
  return (beats * 60) / (tempo > 0 ? tempo : 120);
}

/** The number a display text shows: "2.50 kHz" → 2500, "-4.0 dB" → -4; null for "-inf dB" or none. */
export function displayNumber(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const t = text.trim().toLowerCase();
  const m = /[-\d.]+/.exec(t);
  if (!m || m[0] === "-" || m[0] === ".") return null;
  const n = Number.parseFloat(m[0]);
  if (!Number.isFinite(n)) return null;
  return t.slice(m.index + m[0].length).trim().startsWith("k") ? n * 1000 : n;
}

export interface TrackList {
  tracks: Obj[];
  returns: Obj[];
  master: Obj;
}

export function trackList(result: unknown): TrackList {
  const r = isObj(result) ? result : {};
  return { tracks: objs(r.tracks), returns: objs(r.returns), master: isObj(r.master) ? r.master : { index: -1, kind: "master", name: "Main" } };
}

export type TrackRef = { track_index: number } | { return_index: number };

export function refOf(track: Obj): TrackRef {
  if (track.kind === "return") return { return_index: num(track.index) };
  if (track.kind === "master") return { track_index: -1 };
  return { track_index: num(track.index) };
}

/** The track a command's parameters address, or undefined. */
export function addressed(list: TrackList, params: Obj): Obj | undefined {
  if (typeof params.return_index === "number") return list.returns[params.return_index];
  const i = num(params.track_index, 0);
  return i === -1 ? list.master : list.tracks[i];
}

export const nameOf = (track: Obj | undefined) => str(track?.name, "Track") || "Track";

const MAIN_WORDS = new Set(["main", "master", "mix bus", "mixbus", "stereo out"]);

export interface Found {
  track: Obj;
  ref: TrackRef;
  name: string;
}

const found = (track: Obj): Found => ({ track, ref: refOf(track), name: nameOf(track) });

export function findTrack(list: TrackList, text: unknown): Found {
  const raw = str(text, typeof text === "number" ? String(text) : "").trim();
  const want = raw.toLowerCase();
  if (!want) throw new Error("Name the track.");
  if (MAIN_WORDS.has(want)) return found({ ...list.master, kind: "master", index: -1 });
  const all = [...list.tracks, ...list.returns];
  const lower = (t: Obj) => str(t.name).toLowerCase();
  const exact = all.find((t) => lower(t) === want);
  if (exact) return found(exact);
  const letter = /^(?:(?:return|send)\s+)?([a-l])$/.exec(want);
  if (letter) {
    const r = list.returns[letter[1].charCodeAt(0) - 97];
    if (r) return found(r);
  }
  const containing = all.filter((t) => lower(t).includes(want));
  if (containing.length === 1) return found(containing[0]);
  if (/^\d+$/.test(want)) {
    const t = list.tracks.find((x) => num(x.index, -2) === Number(want) - 1);
    if (t) return found(t);
  }
  if (containing.length > 1) throw new Error(`"${raw}" could be ${containing.map(nameOf).join(", ")}: name one.`);
  throw new Error(`No track called "${raw}" (have: ${[...all.map(nameOf), "Main"].join(", ")}).`);
}

export function findDevice(track: Obj, which: unknown): Obj {
  const devices = objs(track.devices);
  let device: Obj | undefined;
  if (typeof which === "number") device = devices.find((d) => num(d.index, -1) === which);
  else {
    const want = str(which).trim().toLowerCase();
    const last = (pick: (d: Obj) => boolean) => [...devices].reverse().find(pick);
    device =
      last((d) => str(d.name).toLowerCase() === want) ??
      last((d) => str(d.name).toLowerCase().includes(want) || str(d.class_name).toLowerCase() === want);
  }
  if (!device) {
    const names = devices.map((d) => str(d.name));
    throw new Error(`${nameOf(track)} has no device ${JSON.stringify(which)} (has: ${names.length ? names.join(", ") : "none"}).`);
  }
  return device;
}

export function panText(pan: number): string {
  if (Math.abs(pan) < 0.005) return "C";
  return `${Math.round(Math.abs(pan) * 50)}${pan < 0 ? "L" : "R"}`;
}

export const onOff = (v: unknown) => (v ? "On" : "Off");

/** The first device with the "kestrine" flag or the product's name. */
export function kestrineDevice(track: Obj): Obj | undefined {
  return objs(track.devices).find((d) => d.kestrine === true || str(d.name).toLowerCase().includes("kestrine"));
}

export function trackSummary(track: Obj, returns: Obj[]): Obj {
  const out: Obj = { name: str(track.name) };
  if (track.kind === "track") out.type = track.is_group === true ? "group" : track.type;
  else out.kind = track.kind;
  if (typeof track.group === "string" && track.group) out.in_group = track.group;
  out.volume = str(track.volume_db) || num(track.volume);
  out.pan = panText(num(track.pan));
  if (track.muted === true) out.muted = true;
  if (track.soloed === true) out.soloed = true;
  const sends: Obj = {};
  for (const s of objs(track.sends)) {
    if (num(s.value) <= 0) continue;
    const i = num(s.index);
    sends[str(returns[i]?.name) || `Send ${i}`] = s.display;
  }
  if (Object.keys(sends).length) out.sends = sends;
  out.devices = objs(track.devices).map((d) => str(d.name) + (d.active === false ? " (off)" : ""));
  return out;
}
