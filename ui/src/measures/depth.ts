// The depth reading: how near a source sounds, from four cues (brightness, attack, width, air),
// each scored 0 (far) to 1 (close). Used by the Stage view and the Depth card.
import { widthOf } from "./panWidth";
import { BANDS, forEachPoint, power, type PointLayout, type Values } from "./spectrumPoints";
import { fixed } from "../kit/numberText";

export interface DepthCue {
  label: "Brightness" | "Attack" | "Width" | "Air";
  value: string;
  score: number;
  hint: string;
}

export interface DepthReading {
  score: number;
  cues: DepthCue[];
}

/** The measures behind the cues. */
export interface DepthMeasures {
  centroidHz: number;
  crestDb: number;
  width: number;
  airDb: number;
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);
const finiteOr = (v: number, fallback: number) => (Number.isFinite(v) ? v : fallback);

/** The four cue scores and their mean. */
export function depthFromMeasures(m: DepthMeasures): DepthReading {
  const centroid = finiteOr(m.centroidHz, 0);
  const crest = finiteOr(m.crestDb, 0);
  const width = finiteOr(m.width, 0);
  const air = finiteOr(m.airDb, -100);
  const cues: DepthCue[] = [
    {
      label: "Brightness",
      value: centroid < 1000 ? `${Math.round(centroid)} Hz` : `${(centroid / 1000).toFixed(1)} kHz`,
      score: clamp01(Math.log2(Math.max(centroid, 100) / 400) / Math.log2(10)),
      hint: "spectral centroid; distance and reverb pull it down",
    },
    {
      label: "Attack",
      value: `${fixed(crest)} dB crest`,
      score: clamp01((crest - 6) / 12),
      hint: "peak over RMS; punchy reads close, smeared reads far",
    },
    {
      label: "Width",
      value: `${Math.round(width * 100)}%`,
      score: clamp01(1 - width / 0.6),
      hint: "how far energy spreads from centre; narrow reads close",
    },
    {
      label: "Air",
      value: `${fixed(air, 0)} dB >6k`,
      score: clamp01((air + 30) / 24),
      hint: "share of energy above 6 kHz; only survives up close",
    },
  ];
  return { score: cues.reduce((s, c) => s + c.score, 0) / cues.length, cues };
}

interface Balance {
  centroidHz: number;
  airDb: number;
  points: number;
  total: number;
}

// Power-weighted mean frequency and the share of power from 6 kHz up.
function spectralBalance(spectrum: Values, layout: PointLayout): Balance {
  let total = 0;
  let weighted = 0;
  let high = 0;
  let points = 0;
  forEachPoint(layout, spectrum.length, 20, 20000, (k, hz) => {
    const p = power(spectrum[k]);
    if (!Number.isFinite(p)) return;
    points++;
    total += p;
    weighted += p * hz;
    if (hz >= 6000) high += p;
  });
  if (points < 4 || !(total > 0)) return { centroidHz: 0, airDb: -100, points, total };
  return { centroidHz: weighted / total, airDb: 10 * Math.log10(high / total + 1e-12), points, total };
}

const levelDb = (v: number) => (v > 0 && Number.isFinite(v) ? 20 * Math.log10(v) : -100);

export interface SourceForDepth {
  /** dB per bin at sampleRate/block. */
  spectrum: Values | null | undefined;
  sampleRate: number;
  block: number;
  /** Left and right dB per bin at spaceBlock, for the width when none is given. */
  left?: Values | null;
  right?: Values | null;
  spaceBlock?: number;
  peak: number;
  rms: number;
  width?: number;
}

/** The reading of a source with a per-bin spectrum; null when silent or missing. */
export function depthReading(s: SourceForDepth): DepthReading | null {
  if (!s.spectrum || !(s.rms > 1e-6) || !Number.isFinite(s.rms)) return null;
  const balance = spectralBalance(s.spectrum, { kind: "bins", sampleRate: s.sampleRate, block: s.block });
  const width =
    s.width !== undefined ? s.width : widthOf(s.left, s.right, { kind: "bins", sampleRate: s.sampleRate, block: s.spaceBlock ?? s.block });
  return depthFromMeasures({ centroidHz: balance.centroidHz, airDb: balance.airDb, crestDb: levelDb(s.peak) - levelDb(s.rms), width });
}

// Peers carry no peak or RMS: their attack reads as a typical mix element's.
export const BAND_CREST_DB = 20 * Math.log10(0.4 / 0.1);

/** The reading of a source known only by semitone bands; null without 4 bands or without power. */
export function bandDepthReading(bands: Values | null | undefined, left: Values | null | undefined, right: Values | null | undefined): DepthReading | null {
  if (!bands) return null;
  const balance = spectralBalance(bands, BANDS);
  if (balance.points < 4 || !(balance.total > 0)) return null;
  return depthFromMeasures({ centroidHz: balance.centroidHz, airDb: balance.airDb, crestDb: BAND_CREST_DB, width: widthOf(left, right, BANDS) });
}

export function depthWord(score: number): "Front" | "Mid" | "Back" {
  return score >= 0.66 ? "Front" : score >= 0.36 ? "Mid" : "Back";
}
