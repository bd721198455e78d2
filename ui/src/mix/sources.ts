// The mix engine's common record, MixSource, built from an instance's readings file or from a
// stored snapshot, and the small functions every judgement uses. Plain data in, plain data
// out: no React, no bridge calls (the readers in readings.ts do those).
import { decodeFloats } from "../bridge/base64";

/** The 31 third-octave centres, in Hz. */
export const THIRD_CENTRES = [
  20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000,
  5000, 6300, 8000, 10000, 12500, 16000, 20000,
] as const;

/** The seven named bands; band b holds the thirds with lo ≤ hz < hi. */
export const BANDS = [
  { name: "sub", lo: 20, hi: 60 },
  { name: "kick-bass", lo: 60, hi: 150 },
  { name: "low-mid", lo: 150, hi: 400 },
  { name: "mid", lo: 400, hi: 1500 },
  { name: "presence", lo: 1500, hi: 5000 },
  { name: "highs", lo: 5000, hi: 10000 },
  { name: "air", lo: 10000, hi: 20000 },
] as const;

export type BandName = (typeof BANDS)[number]["name"];

/** Silent floor of a level; "audible" means above AUDIBLE_DB, "present" above PRESENT_DB. */
export const FLOOR_DB = -140;
export const AUDIBLE_DB = -70;
export const PRESENT_DB = -80;
/** Readings count while now − "updated" is below this. */
export const FRESH_MS = 5000;

export interface Third {
  hz: number;
  db: number;
  l: number;
  r: number;
  s?: number;
}

export interface DynamicsRow {
  name: string;
  transientDb: number;
  correlation: number;
  midDb: number;
  sideDb: number;
}

export interface Harshness {
  crest3k: number;
  crest7k: number;
  level3k: number;
  level7k: number;
}

/** One instance or snapshot as every judgement reads it. Missing keys are absent, not null. */
export interface MixSource {
  name: string;
  thirds: Third[];
  crestDb?: number;
  correlation?: number;
  harsh?: Harshness;
  lufs?: Record<string, number>;
  truePeakDb?: number;
  bus?: boolean;
  dynamics?: DynamicsRow[];
  /** The track's fader in dB; -Infinity for a fader at -inf or a muted track. */
  faderDb?: number;
  hero?: boolean;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const numOr = (v: unknown, fallback: number) => (isNum(v) ? v : fallback);

// --- Numbers as the results carry them -------------------------------------------------------

/** Rounded to the given decimals, never -0. */
export function round(value: number, decimals = 1): number {
  const f = 10 ** decimals;
  return Math.round(value * f) / f + 0;
}

/** A number as a sentence shows it, with a fixed count of decimals. */
export function fixed(value: number, decimals = 1): string {
  return round(value, decimals).toFixed(decimals);
}

/** 10·log10 of a power sum, or the floor for an empty one. */
export function powerDb(power: number): number {
  return power > 0 ? 10 * Math.log10(power) : FLOOR_DB;
}

export const dbPower = (db: number) => 10 ** (db / 10);

/** 10·log10 of the mean of 10^(v/10); -140 when that mean is 0. */
export function powerMean(values: readonly number[]): number {
  if (values.length === 0) return FLOOR_DB;
  return powerDb(values.reduce((sum, v) => sum + dbPower(v), 0) / values.length);
}

export function mean(values: readonly number[]): number {
  return values.length === 0 ? NaN : values.reduce((a, b) => a + b, 0) / values.length;
}

// --- Small functions ---------------------------------------------------------------------------

/** 250 Hz, 1 kHz, 1.3 kHz (for 1250), 3.2 kHz (for 3150), 13 kHz (for 12500). */
export function hzText(hz: number): string {
  if (hz >= 10000) return `${Math.round(hz / 1000)} kHz`;
  if (hz >= 1000) return `${Math.round(hz / 100) / 10} kHz`;
  return `${Math.round(hz)} Hz`;
}

/** -1 hard left … +1 hard right, from a third's left and right levels. */
export function panPosition(third: Pick<Third, "l" | "r">): number {
  const L = 10 ** (third.l / 20);
  const R = 10 ** (third.r / 20);
  return L + R > 1e-9 ? (R - L) / (R + L) : 0;
}

export function positionName(p: number): string {
  if (p < -0.6) return "hard left";
  if (p < -0.25) return "left";
  if (p < -0.08) return "left of centre";
  if (p <= 0.08) return "centre";
  if (p <= 0.25) return "right of centre";
  if (p <= 0.6) return "right";
  return "hard right";
}

export const isSounding = (source: MixSource) => source.thirds.some((t) => t.db > AUDIBLE_DB);

export function thirdAt(source: MixSource, hz: number): Third | undefined {
  return source.thirds.find((t) => t.hz === hz);
}

/** The arithmetic mean of the dB values of those thirds the source holds (a mean of dB, not of powers). */
export function meanOfThirds(source: MixSource, centres: readonly number[]): number {
  return mean(centres.map((hz) => thirdAt(source, hz)?.db).filter(isNum));
}

/** Power sum in dB of the thirds with lo ≤ hz ≤ hi. */
export function powerSumDb(source: MixSource, lo: number, hi: number): number {
  return powerDb(source.thirds.filter((t) => t.hz >= lo && t.hz <= hi).reduce((s, t) => s + dbPower(t.db), 0));
}

/** The loudest third from 40 Hz to 16 kHz. */
export function peakDb(source: MixSource): number {
  return Math.max(FLOOR_DB, ...source.thirds.filter((t) => t.hz >= 40 && t.hz <= 16000).map((t) => t.db));
}

/** Each of the seven bands: power sum of its thirds in dB, -140 for none. */
export function bandLevels(source: MixSource): Record<BandName, number> {
  const out = {} as Record<BandName, number>;
  for (const b of BANDS)
    out[b.name] = powerDb(source.thirds.filter((t) => t.hz >= b.lo && t.hz < b.hi).reduce((s, t) => s + dbPower(t.db), 0));
  return out;
}

/** Name b lies inside name a: "G - Drums LOW" inside "G - Drums". */
export function isInside(b: string, a: string): boolean {
  return b.length > a.length && b.startsWith(a) && /[\s\-_:]/.test(b[a.length]);
}

/** Drops every entry that has another entry inside it: a group read with a part of itself counts once, as the part. */
export function dropParents<T extends { name: string }>(list: readonly T[]): T[] {
  return list.filter((a) => !list.some((b) => b !== a && isInside(b.name, a.name)));
}

export type Character = "short" | "sustained" | "mixed";

export function character(transientDb: number): Character {
  return transientDb >= 10 ? "short" : transientDb <= 5 ? "sustained" : "mixed";
}

const BUS_WORDS = /(^|[^a-z0-9])(master|main|mix bus|mixbus|2 bus|2bus|stereo out|pre-master|premaster)(?![a-z0-9])/i;

/** The bus: the named bus instance, or without one a name with a bus word (master, mix bus, 2bus…). */
export function isBusName(name: string, busName?: string): boolean {
  if (busName) return name.toLowerCase() === busName.toLowerCase();
  return BUS_WORDS.test(name);
}

// --- Sources -------------------------------------------------------------------------------

function readThirds(value: unknown): Third[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObj).filter((t) => isNum(t.hz)).map((t) => {
    const third: Third = { hz: t.hz as number, db: numOr(t.db, FLOOR_DB), l: numOr(t.l, FLOOR_DB), r: numOr(t.r, FLOOR_DB) };
    if (isNum(t.s)) third.s = t.s;
    return third;
  });
}

function readNumbers(value: unknown): Record<string, number> | undefined {
  if (!isObj(value)) return undefined;
  const out: Record<string, number> = {};
  for (const [k, v] of Object.entries(value)) if (isNum(v)) out[k] = v;
  return out;
}

/** The source of one readings document ("instance", "thirds", "meters", "dynamics"). */
export function sourceFromReadings(readings: Obj, busName?: string): MixSource {
  const name = typeof readings.instance === "string" ? readings.instance : "";
  const meters = isObj(readings.meters) ? readings.meters : {};
  const source: MixSource = { name, thirds: readThirds(readings.thirds) };
  if (isNum(meters.crestDb)) source.crestDb = meters.crestDb;
  if (isNum(meters.correlation)) source.correlation = meters.correlation;
  const harsh = readNumbers(meters.harsh);
  if (harsh)
    source.harsh = { crest3k: numOr(harsh.crest3k, 0), crest7k: numOr(harsh.crest7k, 0), level3k: numOr(harsh.level3k, FLOOR_DB), level7k: numOr(harsh.level7k, FLOOR_DB) };
  const lufs = readNumbers(meters.lufs);
  if (lufs) source.lufs = lufs;
  if (isNum(meters.maxTruePeakDb)) source.truePeakDb = meters.maxTruePeakDb;
  source.bus = isBusName(name, busName);
  if (Array.isArray(readings.dynamics) && readings.dynamics.length > 0)
    source.dynamics = readings.dynamics.filter(isObj).map((d) => ({
      name: typeof d.name === "string" ? d.name : "",
      transientDb: numOr(d.transientDb, 0),
      correlation: numOr(d.correlation, 1),
      midDb: numOr(d.midDb, FLOOR_DB),
      sideDb: numOr(d.sideDb, FLOOR_DB),
    }));
  return source;
}

/**
 * Third-octave levels of a snapshot's Base64 spectra: per centre c the power sum of the bins k
 * from max(1, ceil(lo / w)) while k·w < hi, with edges c / 2^(1/6) and c · 2^(1/6) and bin width
 * w = sampleRate / block. A missing left or right array reads -140 on that side.
 */
export function thirdsFromSpectrum(mid: unknown, left: unknown, right: unknown, sampleRate: number, block: number): Third[] {
  const arrays = [mid, left, right].map((v) => decodeFloats(v));
  const w = sampleRate / block;
  const edge = 2 ** (1 / 6);
  const level = (bins: Float32Array | null, lo: number, hi: number) => {
    if (!bins || !(w > 0)) return FLOOR_DB;
    let sum = 0;
    for (let k = Math.max(1, Math.ceil(lo / w)); k < bins.length && k * w < hi; k++) sum += 10 ** (bins[k] / 10);
    return sum > 0 ? Math.max(FLOOR_DB, 10 * Math.log10(sum)) : FLOOR_DB;
  };
  return THIRD_CENTRES.map((hz) => {
    const [db, l, r] = arrays.map((bins) => level(bins, hz / edge, hz * edge));
    return { hz, db, l, r };
  });
}

const dbOfLinear = (v: unknown) => (isNum(v) && v > 0 ? 20 * Math.log10(v) : FLOOR_DB);

/** The source of one stored snapshot. */
export function sourceFromSnapshot(snapshot: Obj): MixSource {
  const source: MixSource = {
    name: typeof snapshot.name === "string" ? snapshot.name : "",
    thirds: thirdsFromSpectrum(snapshot.spectrum, snapshot.spaceL, snapshot.spaceR, numOr(snapshot.sampleRate, 48000), numOr(snapshot.block, 8192)),
    crestDb: dbOfLinear(snapshot.peak) - dbOfLinear(snapshot.rms),
  };
  if (isNum(snapshot.correlation)) source.correlation = snapshot.correlation;
  const lufs: Record<string, number> = {};
  if (isNum(snapshot.lufsS)) lufs.short = snapshot.lufsS;
  if (isNum(snapshot.lufsI)) lufs.integrated = snapshot.lufsI;
  source.lufs = lufs;
  source.truePeakDb = dbOfLinear(snapshot.truePeak);
  return source;
}
