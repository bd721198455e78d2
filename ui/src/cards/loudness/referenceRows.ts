// The rows of the snapshot match and reference envelope cards: this track's loudness against a
// snapshot's, or against the range the ticked references span.
import type { SnapshotEntry } from "../../bridge/frames";
import { fixed, signed } from "../../kit/numberText";

export interface Now {
  lufsI: number;
  lufsS: number;
  lra: number;
  /** highest true peak since the last reset, linear */
  maxTruePeak: number;
}

const FLOOR = -90;

export function linearToDb(x: number): number {
  return x > 0 ? 20 * Math.log10(x) : -Infinity;
}

const shown = (v: number) => (v > FLOOR ? fixed(v) : "–");

export interface MatchRow {
  label: string;
  hint: string;
  now: string;
  snapshot: string;
  toMatch: string;
  off: boolean;
}

export function matchRows(now: Now, s: SnapshotEntry): MatchRow[] {
  const rows: [string, string, number, number, string][] = [
    ["Integrated", "since the last reset, against the snapshot's integrated loudness", now.lufsI, s.lufsI, "dB"],
    ["Short-term", "3 s window now, against the snapshot's average short-term", now.lufsS, s.lufsS, "dB"],
    ["Range", "loudness range", now.lra, s.lra, "LU"],
    ["True peak", "highest true peak", linearToDb(now.maxTruePeak), linearToDb(s.truePeak), "dB"],
  ];
  return rows.map(([label, hint, a, b, unit]) => {
    const both = a > FLOOR && b > FLOOR;
    const d = b - a;
    return { label, hint, now: shown(a), snapshot: shown(b), toMatch: both ? `${signed(d)} ${unit}` : "–", off: both && Math.abs(d) >= 1 };
  });
}

// How the advice names a row that is off.
const OFF_NAMES: Record<string, string> = {
  Integrated: "integrated loudness",
  Range: "loudness range",
  "True peak": "true peak",
};

function listed(names: readonly string[]): string {
  return names.length < 2 ? (names[0] ?? "") : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

/**
 * The level advice follows the short-term loudness (what a fader move changes now); it says the
 * loudness matches only when no other row is off the mark either, and else names those rows.
 */
export function matchAdvice(nowShortTerm: number, snapshotShortTerm: number, rows: readonly MatchRow[] = []): string {
  if (!(nowShortTerm > FLOOR && snapshotShortTerm > FLOOR)) return "Play the track to compare loudness with the snapshot.";
  const d = snapshotShortTerm - nowShortTerm;
  if (d >= 1) return `Bring this track up about ${fixed(d)} dB to sit where the snapshot did, then compare the shape.`;
  if (d <= -1) return `This track is about ${fixed(-d)} dB louder than the snapshot. Turn it down before judging tone.`;
  const off = rows.filter((r) => r.off && r.label in OFF_NAMES).map((r) => OFF_NAMES[r.label]);
  if (off.length === 0) return "Loudness matches the snapshot. Now compare the spectrum: the Ref trace is the target.";
  return `Short-term loudness matches the snapshot, but the ${listed(off)} ${off.length === 1 ? "does" : "do"} not: see the to match column.`;
}

export interface EnvelopeRow {
  label: string;
  now: string;
  range: string;
  verdict: string;
  off: boolean;
}

export function envelopeRows(now: Now, refs: readonly SnapshotEntry[]): EnvelopeRow[] {
  const rows: [string, number, (s: SnapshotEntry) => number, string][] = [
    ["Integrated", now.lufsI, (s) => s.lufsI, "LU"],
    ["Short-term", now.lufsS, (s) => s.lufsS, "LU"],
    ["Range", now.lra, (s) => s.lra, "LU"],
    ["True peak", linearToDb(now.maxTruePeak), (s) => linearToDb(s.truePeak), "dB"],
  ];
  return rows.map(([label, value, of, unit]) => {
    const values = refs.map(of).filter((v) => v > FLOOR);
    if (values.length === 0) return { label, now: shown(value), range: "–", verdict: "–", off: false };
    const min = Math.min(...values);
    const max = Math.max(...values);
    const range = `${fixed(min)} to ${fixed(max)}`;
    if (!(value > FLOOR)) return { label, now: "–", range, verdict: "–", off: false };
    const outside = value > max ? value - max : value < min ? value - min : 0;
    if (outside === 0) return { label, now: shown(value), range, verdict: "inside", off: false };
    return { label, now: shown(value), range, verdict: `${signed(outside)} ${unit} ${outside > 0 ? "over" : "under"}`, off: true };
  });
}
