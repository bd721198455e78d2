// What the mix tools share: the turn's Live and shared folder, every instance's readings, and the
// small readers and schema parts the tools' inputs and readings go through.
import { liveReadings, powerDb } from "../../../mix";
import { NO_INSTANCE, type ListeningDeps } from "../listeningDeps";
import { isObj, num, objs, str, type Obj } from "../live";

export const given = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x.trim() !== "").map((x) => x.trim()) : []);
export const lower = (v: unknown) => str(v).toLowerCase();
export const schema = (properties: Obj, required: string[] = []) => ({ type: "object", properties, required });
export const RANGE = { range: { type: "string", enum: ["loop"] }, play_from_bar: { type: "number" }, listen_seconds: { type: "number" } };
export const NAMES = { type: "array", items: { type: "string" } };

/** Devices on Main that measure rather than master: they stay on while the mastering is bypassed. */
export const MEASURING = /span|utility|stereogain|youlean|spectrum|analy|veltrane/i;

export const PITCHES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

/** The power sum of an instance's seven bands, in dB. */
export function bandPowerDb(reading: Obj): number {
  return powerDb(objs(reading.bands).reduce((sum, b) => sum + 10 ** (num(b.db, -140) / 10), 0));
}

export const meters = (r: Obj) => (isObj(r.meters) ? r.meters : {});
export const lufsOf = (r: Obj) => (isObj(meters(r).lufs) ? (meters(r).lufs as Obj) : {});

export type MixToolContext = ReturnType<typeof mixToolContext>;

export function mixToolContext(deps: ListeningDeps) {
  const { call, files } = deps;
  const readingCall = async (type: string, params?: Obj) => ({ ok: true, result: await call(type, params ?? {}) });
  const readings = async () => {
    const list = await liveReadings(files, deps.now);
    if (!list.length) throw new Error(NO_INSTANCE);
    return list;
  };
  const busArg = (input: Obj) => str(input.bus).trim() || undefined;
  const section = (s: string | undefined) => (s ? { section: s } : {});
  return { deps, call, files, readingCall, readings, busArg, section };
}
