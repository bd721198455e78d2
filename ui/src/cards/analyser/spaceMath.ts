// Geometry of the Space view: zoom presets, the frequency axis, guide boxes and the bin dots.
import { amplitude } from "../../measures/spectrumPoints";

export const SPACE_FULL: [number, number] = [30, 20000];

export const SPACE_PRESETS: { label: string; range: [number, number] }[] = [
  { label: "Full", range: [30, 20000] },
  { label: "Lows", range: [30, 500] },
  { label: "Mids", range: [200, 5000] },
  { label: "Highs", range: [2000, 20000] },
];

/** The preset matching the range within 1 Hz at each end, else −1. */
export function presetIndex(range: readonly [number, number]): number {
  return SPACE_PRESETS.findIndex((p) => Math.abs(p.range[0] - range[0]) <= 1 && Math.abs(p.range[1] - range[1]) <= 1);
}

/** y of a frequency: the range mapped logarithmically from bottom to top. */
export function yOfFrequency(hz: number, range: readonly [number, number], top: number, height: number): number {
  const t = Math.log(hz / range[0]) / Math.log(range[1] / range[0]);
  return top + height - t * height;
}

export function frequencyAtY(y: number, range: readonly [number, number], top: number, height: number): number {
  const t = (top + height - y) / height;
  return range[0] * Math.pow(range[1] / range[0], t);
}

export interface GuideBox {
  name: string;
  low: number;
  high: number;
  pan: [number, number];
  mirrored: boolean;
  colour: string;
}

export const GUIDE_BOXES: GuideBox[] = [
  { name: "Bass", low: 40, high: 250, pan: [-0.14, 0.14], mirrored: false, colour: "#d247bf" },
  { name: "Kick", low: 60, high: 600, pan: [-0.1, 0.1], mirrored: false, colour: "#ff9a3c" },
  { name: "Vocals", low: 250, high: 5000, pan: [-0.2, 0.2], mirrored: false, colour: "#7c9bff" },
  { name: "Snare", low: 3000, high: 9000, pan: [-0.1, 0.1], mirrored: false, colour: "#f2f4ff" },
  { name: "Perc", low: 250, high: 1000, pan: [0.22, 0.5], mirrored: true, colour: "#c9a54a" },
  { name: "Synth", low: 300, high: 1500, pan: [0.26, 0.52], mirrored: true, colour: "#4fd1c5" },
  { name: "Brass", low: 1000, high: 5000, pan: [0.3, 0.62], mirrored: true, colour: "#5ad36b" },
  { name: "Piano", low: 250, high: 3000, pan: [0.56, 0.95], mirrored: true, colour: "#ff5c5c" },
  { name: "HiHat", low: 6000, high: 15000, pan: [0.5, 0.76], mirrored: true, colour: "#ff5c5c" },
  { name: "Strings", low: 1000, high: 20000, pan: [0.62, 1], mirrored: true, colour: "#c9a54a" },
];

const GRID_HZ = [30, 50, 75, 100, 150, 250, 350, 500, 750, 1000, 1500, 2000, 3000, 5000, 7500, 10000, 15000, 20000];

/** Horizontal grid lines inside the range, none closer than `minGap` to the last one kept. */
export function spaceTicks(range: readonly [number, number], y: (hz: number) => number, minGap: number): { hz: number; y: number; label: string }[] {
  const out: { hz: number; y: number; label: string }[] = [];
  for (const hz of GRID_HZ) {
    if (hz < range[0] || hz > range[1]) continue;
    const ty = y(hz);
    if (out.length && Math.abs(out[out.length - 1].y - ty) < minGap) continue;
    out.push({ hz, y: ty, label: hz >= 1000 ? `${hz / 1000}k` : String(hz) });
  }
  return out;
}


export interface DotStyle {
  pan: number;
  side: number;
  alpha: number;
}

/** Where the loudest tilted bin sits: dots are drawn down to 55 dB under it. Null for silence. */
export function dotFloor(left: ArrayLike<number>, right: ArrayLike<number>, binHz: number): number | null {
  return tiltedFloor(left, right, binTables(binHz, Math.min(left.length, right.length)));
}

/**
 * One bin's dot: amplitude pan, side in CSS pixels and alpha; null when it is too quiet to draw.
 * `pxPerOctave` is the plot height over the full span's octaves.
 */
export function binDot(l: number, r: number, hz: number, binHz: number, floor: number, pxPerOctave: number): DotStyle | null {
  const out: DotStyle = { pan: 0, side: 0, alpha: 0 };
  return dotInto(out, l, r, 10 * Math.log10(hz / 1000), Math.min(1, (pxPerOctave * binHz) / (hz * Math.LN2)), floor) ? out : null;
}

/**
 * The dot of a bin with its tilt (10·log10(f/1 kHz)) and density (plot pixels per bin, at most 1)
 * given, written into `out`; false when it is too quiet to draw.
 */
export function dotInto(out: DotStyle, l: number, r: number, tilt: number, density: number, floor: number): boolean {
  const top = l > r ? l : r;
  if (!(top >= -96) || !Number.isFinite(top)) return false;
  const v = top + tilt;
  if (!(v >= floor)) return false;
  const al = amplitude(l);
  const ar = amplitude(r);
  const b = Math.min(1, (v - floor) / 55);
  out.pan = (ar - al) / (al + ar + 1e-12);
  out.side = Math.max(1.5, (1.5 + 3 * b) * Math.max(density, 0.5));
  out.alpha = (0.1 + 0.6 * b * b) * Math.max(density, 0.04);
  return true;
}

/** What a spectrum's dots need per bin and depends only on the bin spacing: frequency and tilt. */
export interface BinTables {
  binHz: number;
  /** First bin at or above 30 Hz. */
  first: number;
  /** One past the last bin at or below 20000 Hz (and inside the spectrum). */
  end: number;
  hz: Float64Array;
  /** ln of each bin's frequency. */
  ln: Float64Array;
  tilt: Float64Array;
}

let lastTables: BinTables | null = null;

/** The tables for bins of `binHz` over a spectrum of `n` bins; the last ones are kept for the next frame. */
export function binTables(binHz: number, n: number): BinTables {
  const first = Math.max(1, Math.ceil(30 / binHz));
  let end = first;
  while (end < n && end * binHz <= 20000) end++;
  if (lastTables && lastTables.binHz === binHz && lastTables.first === first && lastTables.end === end) return lastTables;
  const hz = new Float64Array(end);
  const ln = new Float64Array(end);
  const tilt = new Float64Array(end);
  for (let k = first; k < end; k++) {
    hz[k] = k * binHz;
    ln[k] = Math.log(hz[k]);
    tilt[k] = 10 * Math.log10(hz[k] / 1000);
  }
  return (lastTables = { binHz, first, end, hz, ln, tilt });
}

/** The tilted peak's floor over the tables' bins (see `dotFloor`). */
export function tiltedFloor(left: ArrayLike<number>, right: ArrayLike<number>, t: BinTables): number | null {
  let peak = -Infinity;
  for (let k = t.first; k < t.end; k++) {
    const v = Math.max(left[k], right[k]) + t.tilt[k];
    if (v > peak) peak = v;
  }
  return Number.isFinite(peak) ? peak - 55 : null;
}
