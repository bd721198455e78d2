// For tests: Kestrine instances around the fake Live. Their readings and captures are worked out
// from the set as Live holds it at that moment (a muted group is gone from the bus, a band cut
// lowers its part), on a clock that moves only when a tool waits.
import type { FilesApi, SharedFolder } from "../src/bridge/files";
import { BANDS, THIRD_CENTRES } from "../src/mix";
import type { ListeningDeps } from "../src/assistant/tools/listeningDeps";
import type { LiveCall, Obj } from "../src/assistant/tools/live";
import type { FakeLive } from "./liveHarness";

/** dB per third-octave band of one part, by band name; anything not named is silent. */
export type Spectrum = Partial<Record<(typeof BANDS)[number]["name"], number>>;

/** The band whose range holds the third-octave centre nearest hz (on a log scale). */
function bandAt(hz: number): string | undefined {
  let best: number = THIRD_CENTRES[0];
  for (const c of THIRD_CENTRES) if (Math.abs(Math.log(hz / c)) < Math.abs(Math.log(hz / best))) best = c;
  return BANDS.find((b) => best >= b.lo && best < b.hi)?.name;
}

const power = (db: number) => 10 ** (db / 10);
const db = (p: number) => (p > 0 ? 10 * Math.log10(p) : -140);

/** The power sum of several spectra, band by band. */
export function mixSpectra(parts: Spectrum[]): Spectrum {
  const out: Spectrum = {};
  for (const b of BANDS) {
    const p = parts.reduce((sum, s) => sum + (s[b.name] === undefined ? 0 : power(s[b.name]!)), 0);
    if (p > 0) out[b.name] = db(p);
  }
  return out;
}

/** A readings document as an instance publishes it. */
export function readingsDoc(instance: string, spectrum: Spectrum, extra: { updated: number; bar?: number; playing?: boolean; short?: number; momentary?: number; sustained?: boolean; key?: Obj }): Obj {
  const level = (hz: number) => {
    const band = BANDS.find((b) => hz >= b.lo && hz < b.hi)?.name;
    return band && spectrum[band] !== undefined ? spectrum[band]! : -140;
  };
  const thirds = THIRD_CENTRES.map((hz) => ({ hz, db: level(hz), l: level(hz), r: level(hz), s: -140 }));
  const short = extra.short ?? -14;
  const doc: Obj = {
    format: 1,
    version: "0.17.0",
    instance,
    updated: extra.updated,
    transport: { playing: extra.playing ?? true, bpm: 120, bar: extra.bar ?? 1 },
    meters: { lufs: { momentary: extra.momentary ?? short, short, integrated: short }, crestDb: 12, correlation: 0.8, maxTruePeakDb: -3 },
    bands: BANDS.map((b) => ({ name: b.name, lo: b.lo, hi: b.hi, db: spectrum[b.name] ?? -140 })),
    thirds,
    trouble: [],
    dynamics: extra.sustained === false ? [] : BANDS.map((b) => ({ name: b.name, transientDb: 3, correlation: 1, midDb: spectrum[b.name] ?? -140, sideDb: -60 })),
  };
  if (extra.key) doc.key = extra.key;
  return doc;
}

/** A stored snapshot whose spectrum holds the given band levels (each bin at its band's level). */
export function snapshotDoc(name: string, source: string, created: number, spectrum: Spectrum): Obj {
  const sampleRate = 48000;
  const block = 8192;
  const bins = new Float32Array(block / 2);
  for (let k = 0; k < bins.length; k++) {
    const band = k === 0 ? undefined : bandAt((k * sampleRate) / block);
    bins[k] = band && spectrum[band as keyof Spectrum] !== undefined ? spectrum[band as keyof Spectrum]! : -200;
  }
  const text = Buffer.from(bins.buffer).toString("base64");
  return { name, source, created: new Date(created).toISOString(), sampleRate, block, spectrum: text, spaceL: text, spaceR: text, lufsI: -14, lufsS: -14, correlation: 0.8, peak: 0.9, rms: 0.2, truePeak: 0.9 };
}

export interface World {
  deps: ListeningDeps;
  clock: { now: number };
  folders: Record<SharedFolder, Map<string, string>>;
  /** Capture names in the order the instance took them. */
  captures: { name: string; state: Obj }[];
  /** The instances' readings at this moment of the set. */
  publish: (state: Obj, clock: number) => Obj[];
  /** The bus spectrum a capture hears from this state of the set. */
  hear: (state: Obj) => Spectrum;
  /** Captures (1 = the first) that the instance answers with a failure. */
  failing: Set<number>;
  /** Clock milliseconds a capture takes before its snapshot and answer appear; 0: at once. */
  captureMs: number;
  /** Names of the snapshots the instance wrote, in order. */
  saved: string[];
}

/** A world of instances around the fake Live; call is the tools' Live call. */
export function makeWorld(fake: FakeLive, call: LiveCall): World {
  const folders: Record<SharedFolder, Map<string, string>> = { live: new Map(), snapshots: new Map(), requests: new Map() };
  const clock = { now: Date.parse("2026-05-04T10:00:00Z") };
  const world: World = {
    deps: undefined as unknown as ListeningDeps,
    clock,
    folders,
    captures: [],
    publish: () => [],
    hear: () => ({}),
    failing: new Set(),
    captureMs: 0,
    saved: [],
  };
  // Captures claimed but not finished: each lands once the clock reaches its time.
  let capturing: { at: number; land: () => void }[] = [];
  const land = () => {
    const due = capturing.filter((c) => c.at <= clock.now);
    capturing = capturing.filter((c) => c.at > clock.now);
    for (const c of due) c.land();
  };
  const liveFiles = async () => {
    const docs = world.publish(await fake.state(), clock.now);
    return new Map(docs.map((d) => [`${String(d.instance)}.json`, JSON.stringify(d)]));
  };
  const files: FilesApi = {
    list: async (f) => {
      land();
      return [...(f === "live" ? await liveFiles() : folders[f]).keys()];
    },
    read: async (f, n) => {
      land();
      return (f === "live" ? await liveFiles() : folders[f]).get(n) ?? null;
    },
    write: async (f, n, text) => {
      land();
      folders[f].set(n, text);
      if (f !== "requests" || n.endsWith(".done.json")) return;
      // The instance takes the request at once and answers after the capture.
      const request = JSON.parse(text) as Obj;
      folders.requests.delete(n);
      const state = await fake.state();
      world.captures.push({ name: String(request.name), state });
      const id = String(request.id);
      if (world.failing.has(world.captures.length)) {
        folders.requests.set(`${id}.done.json`, JSON.stringify({ id, ok: false, snapshot: "", error: "Live stopped before the capture finished." }));
        return;
      }
      const source =
        typeof request.fromBar === "number"
          ? `Veltrane: Live bars ${String(request.fromBar)} to ${String(request.toBar)}`
          : `Veltrane: ${Math.round(Number(request.seconds))} s of what was playing`;
      const heard = world.hear(state);
      const finish = () => {
        folders.snapshots.set(`${id}.json`, JSON.stringify(snapshotDoc(String(request.name), source, clock.now, heard)));
        world.saved.push(String(request.name));
        folders.requests.set(`${id}.done.json`, JSON.stringify({ id, ok: true, snapshot: request.name }));
      };
      if (world.captureMs <= 0) finish();
      else capturing.push({ at: clock.now + world.captureMs, land: finish });
    },
    remove: async (f, n) => {
      land();
      folders[f].delete(n);
    },
  };
  let n = 0;
  world.deps = {
    call,
    files,
    now: () => clock.now,
    uuid: () => `req-${++n}`,
    sleep: async (ms) => {
      clock.now += ms;
      return true;
    },
  };
  return world;
}

/** The named track's entry in the fake's state. */
export function trackIn(state: Obj, name: string): Obj {
  const all = [...(state.tracks as Obj[]), ...(state.returns as Obj[]), state.master as Obj];
  const t = all.find((x) => x.name === name);
  if (!t) throw new Error(`the fake set has no ${name}`);
  return t;
}

/** A device parameter's raw value in the fake's state. */
export function parameterIn(state: Obj, track: string, device: number, parameter: string): number | undefined {
  const d = (trackIn(state, track).devices as Obj[])[device];
  const p = d ? (d.parameters as [string, number][]).find(([name]) => name === parameter) : undefined;
  return p?.[1];
}
