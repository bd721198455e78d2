// Bypass my chain's judgement: the processed and the raw sound each as the mean of a stretch of
// spectrum frames, and a change counted only where it stands out from how much the signal itself
// moves from frame to frame within those stretches.
import { ZONES, zoneLevel, type ZoneName } from "../../measures/zones";
import { fixed, signed } from "../../kit/numberText";

/** Fewer frames than this in a stretch say nothing about its average or its movement. */
export const MIN_FRAMES = 5;
/** A zone must move at least this much to be worth a word. */
export const MIN_CHANGE_DB = 1.5;

export interface ZoneChange {
  zone: ZoneName;
  delta: number;
  /** how far the zone's level moves from frame to frame (the larger of the two stretches' standard deviations), dB */
  spread: number;
}

export interface Comparison {
  before: Float32Array;
  after: Float32Array;
  /** beyond what the signal itself varies, largest first */
  changed: ZoneChange[];
  /** 1.5 dB or more, but within what the signal itself varies, largest first */
  withinSpread: ZoneChange[];
}

/** The mean power of the frames, bin by bin, back in dB. */
export function powerMean(frames: readonly Float32Array[]): Float32Array {
  const n = frames[0]?.length ?? 0;
  const sum = new Float64Array(n);
  for (const f of frames) for (let k = 0; k < n; k++) sum[k] += Math.pow(10, f[k] / 10);
  return Float32Array.from(sum, (p) => 10 * Math.log10(p / Math.max(frames.length, 1) + 1e-14));
}

function deviation(values: readonly number[]): number {
  if (values.length < 2) return 0;
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return Math.sqrt(values.reduce((a, v) => a + (v - mean) ** 2, 0) / (values.length - 1));
}

const bySize = (x: ZoneChange, y: ZoneChange) => Math.abs(y.delta) - Math.abs(x.delta);

/** Both stretches hold frames of one size (checked by the caller) and at least MIN_FRAMES each. */
export function compareStretches(beforeFrames: readonly Float32Array[], afterFrames: readonly Float32Array[], binHz: number): Comparison {
  const before = powerMean(beforeFrames);
  const after = powerMean(afterFrames);
  const changed: ZoneChange[] = [];
  const withinSpread: ZoneChange[] = [];
  for (const { name } of ZONES) {
    const b = zoneLevel(before, binHz, name);
    const delta = zoneLevel(after, binHz, name) - b;
    if (!(b > -90) || Math.abs(delta) < MIN_CHANGE_DB) continue;
    const moves = (frames: readonly Float32Array[]) => deviation(frames.map((f) => zoneLevel(f, binHz, name)).filter((v) => v > -90));
    const spread = Math.max(moves(beforeFrames), moves(afterFrames));
    (Math.abs(delta) > spread ? changed : withinSpread).push({ zone: name, delta, spread });
  }
  return { before, after, changed: changed.sort(bySize), withinSpread: withinSpread.sort(bySize) };
}

const named = (c: ZoneChange) => `${c.zone.toLowerCase()} ${signed(c.delta)} dB`;

function joined(parts: readonly string[]): string {
  return parts.length < 2 ? (parts[0] ?? "") : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
}

export function comparisonText(c: Pick<Comparison, "changed" | "withinSpread">): string {
  const largestSpread = Math.max(0, ...c.withinSpread.map((z) => z.spread));
  const within = `${joined(c.withinSpread.map(named))}, within what the signal itself varies from frame to frame (up to ${fixed(largestSpread)} dB)`;
  if (c.changed.length > 0) {
    const text = `${c.changed.map(named).join(", ")} raw against processed.`;
    return c.withinSpread.length === 0 ? text : `${text} Also ${within}.`;
  }
  if (c.withinSpread.length > 0) return `the spectrum moved only ${within}, so it says nothing about the chain.`;
  return "the spectrum barely moved: the chain is not doing much tonally.";
}
