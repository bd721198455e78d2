// Reading the shared folders for the mix engine: every instance's readings ("live") and the
// stored snapshots ("snapshots"), through the files API. A file that cannot be read or holds no
// JSON counts as missing; a folder that cannot be listed is an error the caller reports as such.
import { files as defaultFiles, type FilesApi, type SharedFolder } from "../bridge/files";
import { FRESH_MS, sourceFromReadings, type MixSource } from "./sources";

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

/** The parsed object, or null when the file is missing, unreadable or not a JSON object. */
export async function readJsonFile(folder: SharedFolder, name: string, api: FilesApi = defaultFiles): Promise<Obj | null> {
  let text: string | null;
  try {
    text = await api.read(folder, name);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return isObj(value) ? value : null;
  } catch {
    return null;
  }
}

/** Every ".json" file of the folder but the capture answers (".done.json"), parsed; unreadable ones left out. Throws when the folder cannot be listed. */
export async function readFolderJson(folder: SharedFolder, api: FilesApi = defaultFiles): Promise<Obj[]> {
  const names = (await api.list(folder)).filter((n) => n.endsWith(".json") && !n.endsWith(".done.json"));
  const parsed = await Promise.all(names.map((n) => readJsonFile(folder, n, api)));
  return parsed.filter((v): v is Obj => v !== null);
}

/** The readings written less than 5000 ms before now (the page's wall clock). */
export async function liveReadings(api: FilesApi = defaultFiles, now: () => number = Date.now): Promise<Obj[]> {
  const all = await readFolderJson("live", api);
  const t = now();
  // A time that is not finite ("updated": 1e999 reads as Infinity) would count as fresh for ever.
  return all.filter((r) => typeof r.updated === "number" && Number.isFinite(r.updated) && t - r.updated < FRESH_MS);
}

/** The stored snapshots: objects whose "spectrum" is text. */
export async function snapshotFiles(api: FilesApi = defaultFiles): Promise<Obj[]> {
  return (await readFolderJson("snapshots", api)).filter((s) => typeof s.spectrum === "string");
}

/** The snapshot named so (ignoring case), else the first whose name contains it; throws when none. */
export async function findSnapshot(name: string, api: FilesApi = defaultFiles): Promise<Obj> {
  const all = await snapshotFiles(api);
  const nameOf = (s: Obj) => (typeof s.name === "string" ? s.name : "");
  const wanted = name.toLowerCase();
  const found = all.find((s) => nameOf(s).toLowerCase() === wanted) ?? all.find((s) => nameOf(s).toLowerCase().includes(wanted));
  if (found) return found;
  const names = all.map(nameOf);
  throw new Error(`No Kestrine snapshot called ${name} (have: ${names.length ? names.join(", ") : "none"})`);
}

/** A Live command as the bridge's liveCommand gives it. */
export type LiveCall = (type: string, params?: Obj) => Promise<{ ok: boolean; result: unknown }>;

/**
 * A track's fader in dB from its "volume_db" text: the number once the "dB" unit is removed, 0
 * when there is none; "-inf" and a muted track are silent (-Infinity), so the sums leave them out.
 */
export function faderDbOf(track: Obj): number {
  if (track.muted === true) return -Infinity;
  const textValue = typeof track.volume_db === "string" ? track.volume_db.replace(/db/i, "").trim() : "";
  if (/^-\s*inf/i.test(textValue)) return -Infinity;
  const n = Number.parseFloat(textValue);
  return Number.isFinite(n) ? n : 0;
}

/** The sources of the readings, with "faderDb" from Live's track list on every non-bus source named like a track. */
export async function sourcesWithFaders(liveCall: LiveCall, readings: Obj[], busName?: string): Promise<MixSource[]> {
  const sources = readings.map((r) => sourceFromReadings(r, busName));
  let tracks: Obj[];
  try {
    const reply = await liveCall("get_tracks", {});
    const result = reply.ok && isObj(reply.result) ? reply.result : null;
    tracks = result && Array.isArray(result.tracks) ? result.tracks.filter(isObj) : [];
  } catch {
    tracks = [];
  }
  for (const source of sources) {
    if (source.bus) continue;
    const track = tracks.find((t) => typeof t.name === "string" && t.name.toLowerCase() === source.name.toLowerCase());
    if (track) source.faderDb = faderDbOf(track);
  }
  return sources;
}
