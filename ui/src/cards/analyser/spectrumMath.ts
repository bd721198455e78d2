// Pure computations behind the Spectrum view (and shared with the Space view and the alerts).
import { ZONES } from "../../measures/zones";
import type { ScratchFloats } from "../../kit/scratchFloats";

export { ZONES };

export function zoneOf(hz: number): string {
  return ZONES.find((z) => hz >= z.lo && hz < z.hi)?.name ?? (hz === 20000 ? "Air" : "");
}

/** Width in octaves of a bell of quality Q (its half-power points). */
export function sweepWidthOctaves(q: number): number {
  return (2 * Math.asinh(1 / (2 * q))) / Math.LN2;
}

export interface Span {
  low: number;
  high: number;
}

/** x of a frequency inside the plot (left .. left + width). */
export function xOfFrequency(f: number, scale: "lin" | "log" | "st", span: Span, left: number, width: number): number {
  if (scale === "lin") return left + (Math.min(f, 20000) / 20000) * width;
  const lo = Math.log(Math.max(span.low, 1));
  return left + ((Math.log(Math.max(f, span.low)) - lo) / (Math.log(span.high) - lo)) * width;
}

export function frequencyAtX(x: number, scale: "lin" | "log" | "st", span: Span, left: number, width: number): number {
  const t = (x - left) / width;
  if (scale === "lin") return t * 20000;
  const lo = Math.log(Math.max(span.low, 1));
  return Math.exp(lo + t * (Math.log(span.high) - lo));
}

// ---------------------------------------------------------------------------------------------
// Level span and auto range

export interface LevelSpan {
  top: number;
  bottom: number;
}

export function autoRangeTarget(avg: ArrayLike<number>, ref: ArrayLike<number> | null): LevelSpan | null {
  let max = -Infinity;
  let min = Infinity;
  for (let i = 1; i < avg.length; i++) {
    max = Math.max(max, avg[i]);
    min = Math.min(min, avg[i]);
  }
  if (ref) for (let i = 1; i < ref.length; i++) max = Math.max(max, ref[i]);
  if (!Number.isFinite(max) || !Number.isFinite(min)) return null;
  const top = Math.max(-30, Math.ceil((max + 6) / 6) * 6) + 0; // + 0 turns -0 into 0
  const bottom = Math.max(-140, Math.floor(Math.max(min, top - 110) / 6) * 6);
  return { top, bottom };
}

// The quietest bin of an ordinary mix jumps by tens of dB from frame to frame (a bin at the floor
// in one frame, none in the next), and the loudest moves across a 6 dB step and back: followed
// frame by frame, the scale would never hold still. Each end of the target therefore moves out
// at once, so nothing is cut off, and in only after asking to for this many frames in a row
// (two seconds at the usual 15 frames a second).
export const RANGE_HOLD_FRAMES = 30;

/** One end of the held target: where it is, and for how many frames in a row it has been asked
 * to move in, no further than `to` (the least of those asks). */
interface HeldEnd {
  at: number;
  asked: number;
  to: number;
}

/** The target the auto range eases towards, and how long each end has asked to move in. */
export interface RangeHold {
  target: LevelSpan;
  top: HeldEnd;
  bottom: HeldEnd;
}

/** One end after a frame that wants it at `wanted`; `out` is the direction that widens (+1 up). */
function holdEnd(end: HeldEnd, wanted: number, out: 1 | -1): HeldEnd {
  if ((wanted - end.at) * out >= 0) return { at: wanted, asked: 0, to: wanted };
  const to = end.asked === 0 || (wanted - end.to) * out > 0 ? wanted : end.to;
  return end.asked + 1 >= RANGE_HOLD_FRAMES ? { at: to, asked: 0, to } : { at: end.at, asked: end.asked + 1, to };
}

/** The held target after one more frame that asks for `wanted`. */
export function holdRange(last: RangeHold | null, wanted: LevelSpan): RangeHold {
  const top = last ? holdEnd(last.top, wanted.top, 1) : { at: wanted.top, asked: 0, to: wanted.top };
  const bottom = last ? holdEnd(last.bottom, wanted.bottom, -1) : { at: wanted.bottom, asked: 0, to: wanted.bottom };
  return { target: { top: top.at, bottom: bottom.at }, top, bottom };
}

/** One frame of easing: each end moves 15 % of the way to its target. */
export function easeSpan(shown: LevelSpan, target: LevelSpan): LevelSpan {
  return { top: shown.top + (target.top - shown.top) * 0.15, bottom: shown.bottom + (target.bottom - shown.bottom) * 0.15 };
}

// ---------------------------------------------------------------------------------------------
// Wheel zoom

/** The new span after one wheel step around f, or null when refused. */
export function wheelZoom(span: Span, f: number, deltaY: number, limits: Span = { low: 20, high: 20000 }): Span | null {
  if (deltaY === 0) return null;
  const factor = deltaY > 0 ? 1.25 : 0.8;
  const low = Math.max(limits.low, f * Math.pow(span.low / f, factor));
  const high = Math.min(limits.high, f * Math.pow(span.high / f, factor));
  if (!(high / low >= 2)) return null;
  return { low, high };
}

// ---------------------------------------------------------------------------------------------
// Zone comparison against two or more references

export interface ZoneVerdict {
  zone: string;
  text: string;
}

export function compareZones(main: ArrayLike<number>, refs: ArrayLike<number>[], binHz: number): ZoneVerdict[] {
  if (refs.length < 2) return [];
  const out: ZoneVerdict[] = [];
  for (const zone of ZONES) {
    let mainPower = 0;
    let minPower = 0;
    let maxPower = 0;
    let count = 0;
    for (let k = 1; k < main.length; k++) {
      const f = k * binHz;
      if (f < zone.lo || f >= zone.hi) continue;
      let lo = Infinity;
      let hi = -Infinity;
      for (const r of refs) {
        lo = Math.min(lo, r[k]);
        hi = Math.max(hi, r[k]);
      }
      mainPower += Math.pow(10, main[k] / 10);
      minPower += Math.pow(10, lo / 10);
      maxPower += Math.pow(10, hi / 10);
      count++;
    }
    if (count === 0 || mainPower <= 0) continue;
    const m = 10 * Math.log10(mainPower / count);
    const lo = 10 * Math.log10(minPower / count);
    const hi = 10 * Math.log10(maxPower / count);
    if (m > hi + 1) out.push({ zone: zone.name, text: `${zone.name} +${(m - hi).toFixed(1)} dB over` });
    else if (m < lo - 1) out.push({ zone: zone.name, text: `${zone.name} ${(m - lo).toFixed(1)} dB under` });
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Semitone bands

export function bandCentre(k: number): number {
  return 20 * Math.pow(2, (k + 0.5) / 12);
}

// Band positions of every bin, worked out once per spectrum layout.
let bandGrid: { key: string; p: Float64Array } | null = null;

function bandPositions(bins: number, binHz: number): Float64Array {
  const key = `${bins}:${binHz}`;
  if (bandGrid?.key === key) return bandGrid.p;
  const p = new Float64Array(bins).fill(NaN);
  for (let k = 0; k < bins; k++) {
    const f = k * binHz;
    if (f >= 20 && f <= 20000) p[k] = Math.log2(f / 20) * 12 - 0.5;
  }
  bandGrid = { key, p };
  return p;
}

/**
 * Semitone bands spread onto the bins of a spectrum (−140 outside 20 Hz .. 20 kHz), written into
 * `into` when it holds exactly `bins` values.
 */
export function bandsToBins(bands: ArrayLike<number>, bins: number, binHz: number, into?: Float32Array): Float32Array {
  const out = (into && into.length === bins ? into : new Float32Array(bins)).fill(-140);
  if (bands.length < 2) return out;
  const last = Math.min(119, bands.length - 2);
  const positions = bandPositions(bins, binHz);
  for (let k = 0; k < bins; k++) {
    const p = positions[k];
    if (Number.isNaN(p)) continue;
    const i = Math.min(last, Math.max(0, Math.floor(p)));
    const t = Math.min(1, Math.max(0, p - i));
    out[k] = bands[i] + (bands[i + 1] - bands[i]) * t;
  }
  return out;
}

/**
 * The per-bin minimum of the sources (`binned`, already per bin, then each peer's semitone bands
 * spread onto the bins), or null for fewer than two. It is worked out in `scratch`'s arrays, and
 * holds until the next call with the same scratch.
 */
export function overlapBins(binned: readonly ArrayLike<number>[], peerBands: readonly ArrayLike<number>[], bins: number, binHz: number, scratch: ScratchFloats): Float32Array | null {
  if (binned.length + peerBands.length < 2) return null;
  const min = scratch.get("overlap", bins);
  let first = true;
  const fold = (values: ArrayLike<number>) => {
    if (first) min.set(values);
    else for (let k = 0; k < bins; k++) if (values[k] < min[k]) min[k] = values[k];
    first = false;
  };
  binned.forEach(fold);
  for (const bands of peerBands) fold(bandsToBins(bands, bins, binHz, scratch.get("peerBins", bins)));
  return min;
}

// ---------------------------------------------------------------------------------------------
// Axis ticks

const LOG_TICKS = [20, 30, 50, 75, 100, 150, 200, 300, 500, 750, 1000, 1500, 2000, 3000, 5000, 7500, 10000, 15000, 20000];
const NOTE_TICKS = [32.7, 65.4, 130.8, 261.6, 523.3, 1046.5, 2093, 4186, 8372, 16744];
const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

export function noteName(f: number): string {
  const note = Math.round(69 + 12 * Math.log2(f / 440));
  return NOTE_NAMES[((note % 12) + 12) % 12] + String(Math.floor(note / 12) - 1);
}

export function frequencyLabel(f: number): string {
  return f >= 1000 ? `${f / 1000}k` : String(f);
}

export function frequencyTicks(scale: "lin" | "log" | "st", span: Span): { f: number; label: string }[] {
  if (scale === "lin") {
    return Array.from({ length: 10 }, (_, i) => (i + 1) * 2000).map((f) => ({ f, label: frequencyLabel(f) }));
  }
  const source = scale === "log" ? LOG_TICKS : NOTE_TICKS;
  const inside = source.filter((f) => f >= span.low && f <= span.high);
  const step = Math.max(1, Math.ceil(inside.length / 10));
  return inside.filter((_, i) => i % step === 0).map((f) => ({ f, label: scale === "st" ? noteName(f) : frequencyLabel(f) }));
}

export function levelTicks(top: number, bottom: number): number[] {
  const step = top - bottom > 96 ? 24 : 12;
  const out: number[] = [];
  for (let v = Math.floor(top / step) * step; v >= bottom; v -= step) out.push(v);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Curves

/**
 * Where the curves can show: the highest and lowest of their points, and the x span of the lines
 * that come above the floor (a line from a point under it to one above shows in between). Points
 * that cannot be placed (an empty bin's −∞) are skipped, as the canvas skips them.
 */
export function curvesReach(
  curves: readonly { xs: ArrayLike<number>; vs: ArrayLike<number> }[],
  y: (db: number) => number,
  floor: number,
): { high: number; low: number; x0: number; x1: number } | null {
  let high = Infinity;
  let low = -Infinity;
  let x0 = Infinity;
  let x1 = -Infinity;
  for (const { xs, vs } of curves) {
    let lastX = NaN;
    let lastY = NaN;
    for (let i = 0; i < vs.length; i++) {
      const py = y(vs[i]);
      if (!Number.isFinite(py) || !Number.isFinite(xs[i])) continue;
      if (py < high) high = py;
      if (py > low) low = py;
      if (py < floor || lastY < floor) {
        x0 = Math.min(x0, xs[i], Number.isNaN(lastX) ? xs[i] : lastX);
        x1 = Math.max(x1, xs[i], Number.isNaN(lastX) ? xs[i] : lastX);
      }
      lastX = xs[i];
      lastY = py;
    }
  }
  return x1 >= x0 ? { high, low, x0, x1 } : null;
}

/**
 * The part of a curve (x increasing) that can show between x0 and x1: its points there and the
 * nearest point past each end, so the segments that cross an end are kept whole. The web view
 * marks everything a stroke or fill covers as changed, whatever the clip, so a curve drawn whole
 * into a small region repaints the box around the whole curve.
 */
export function cropCurve(curve: { xs: ArrayLike<number>; vs: ArrayLike<number> }, x0: number, x1: number): { xs: number[]; vs: number[] } {
  const { xs, vs } = curve;
  let first = 0;
  while (first + 1 < xs.length && xs[first + 1] <= x0) first++;
  let last = xs.length - 1;
  while (last - 1 >= 0 && xs[last - 1] >= x1) last--;
  const out = { xs: [] as number[], vs: [] as number[] };
  for (let i = first; i <= last; i++) {
    out.xs.push(xs[i]);
    out.vs.push(vs[i]);
  }
  return out;
}

/**
 * Where the points of a per-bin curve fall on a plot: bins from 1 while f <= high (below low
 * skipped except on the linear scale), Catmull–Rom points where neighbouring bins are more than
 * 2.5 px apart, and one point per pixel column. It depends only on the plot's layout, so a display
 * works it out once and reuses it for every frame drawn on that layout.
 */
export interface BinLayout {
  /** Per point: the bin it reads, and for a spline point the bin before it (else -1) and its t. */
  bins: Int32Array;
  before: Int32Array;
  t: Float64Array;
  /** Per point: the pixel column it falls in, counted from 0 along the curve. */
  column: Int32Array;
  /** Per column: the x of its first point. */
  xs: number[];
  /** How many bins the layout was made for. */
  n: number;
}

export function binLayout(n: number, binHz: number, span: Span, lin: boolean, x: (f: number) => number, px: number): BinLayout {
  const bins: number[] = [];
  const before: number[] = [];
  const ts: number[] = [];
  const column: number[] = [];
  const xs: number[] = [];
  let pixel = NaN;
  const add = (cx: number, k: number, prev: number, t: number) => {
    const c = Math.floor(cx / px);
    if (c !== pixel) {
      pixel = c;
      xs.push(cx);
    }
    bins.push(k);
    before.push(prev);
    ts.push(t);
    column.push(xs.length - 1);
  };
  let prevK = -1;
  let prevX = 0;
  for (let k = 1; k < n; k++) {
    const f = k * binHz;
    if (f > span.high) break;
    if (!lin && f < span.low) continue;
    const cx = x(f);
    if (prevK >= 0 && cx - prevX > 2.5 * px) {
      const steps = Math.min(64, Math.ceil((cx - prevX) / (1.5 * px)));
      for (let s = 1; s < steps; s++) {
        const t = s / steps;
        add(x((prevK + (k - prevK) * t) * binHz), k, prevK, t);
      }
    }
    add(cx, k, -1, 0);
    prevK = k;
    prevX = cx;
  }
  return { bins: Int32Array.from(bins), before: Int32Array.from(before), t: Float64Array.from(ts), column: Int32Array.from(column), xs, n };
}

/**
 * Screen points of a per-bin curve on a layout: each column keeps the highest of its points. The
 * x positions are the layout's own, shared by every curve on it: read them, never change them.
 */
export function layoutCurve(values: ArrayLike<number>, layout: BinLayout): { xs: readonly number[]; vs: number[] } {
  const { bins, before, t: ts, column } = layout;
  const n = values.length;
  const vs = new Array<number>(layout.xs.length);
  let last = -1;
  for (let i = 0; i < bins.length; i++) {
    const k = bins[i];
    const prevK = before[i];
    let v: number;
    if (prevK < 0) v = values[k];
    else {
      const t = ts[i];
      const t2 = t * t;
      const t3 = t2 * t;
      const p0 = values[Math.max(0, prevK - 1)];
      const p1 = values[prevK];
      const p2 = values[k];
      const p3 = values[Math.min(n - 1, k + 1)];
      v = 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
    }
    const c = column[i];
    if (c !== last) {
      vs[c] = v;
      last = c;
    } else if (v > vs[c]) vs[c] = v;
  }
  return { xs: layout.xs, vs };
}

/** Screen points of a per-bin curve (see BinLayout), laid out for this call alone. */
export function binCurve(values: ArrayLike<number>, binHz: number, span: Span, lin: boolean, x: (f: number) => number, px: number): { xs: readonly number[]; vs: number[] } {
  return layoutCurve(values, binLayout(values.length, binHz, span, lin, x, px));
}

/** Screen points of a semitone-band curve, at the band centres. */
export function bandCurve(bands: ArrayLike<number>, span: Span, x: (f: number) => number): { xs: number[]; vs: number[] } {
  const xs: number[] = [];
  const vs: number[] = [];
  for (let k = 0; k < bands.length; k++) {
    const f = bandCentre(k);
    if (f < span.low || f > span.high) continue;
    xs.push(x(f));
    vs.push(bands[k]);
  }
  return { xs, vs };
}
