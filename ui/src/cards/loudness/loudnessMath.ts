// The Loudness card's readings: delivery targets, K-scales, the target verdict and the texts of
// the readings grid. Numbers are written with toFixed and our own separators, never the locale's,
// so every host reads the same digits.
import type { MetersFrame } from "../../bridge/frames";
import { dbOfLinear, decimalsAgainst, fixed } from "../../kit/numberText";

export type TargetId =
  | "none"
  | "spotify"
  | "youtube"
  | "apple"
  | "applepod"
  | "amazon"
  | "tidal"
  | "deezer"
  | "soundcloud"
  | "ebu"
  | "atsc"
  | "netflix"
  | "club";

export interface LoudnessTarget {
  id: TargetId;
  label: string;
  /** null: no loudness target, only a ceiling */
  lufs: number | null;
  /** true-peak ceiling, dBTP */
  tp: number;
  note: string;
}

export const TARGETS: readonly LoudnessTarget[] = [
  { id: "none", label: "No target", lufs: null, tp: -1, note: "" },
  { id: "spotify", label: "Spotify", lufs: -14, tp: -1, note: "" },
  { id: "youtube", label: "YouTube", lufs: -14, tp: -1, note: "" },
  { id: "apple", label: "Apple Music", lufs: -16, tp: -1, note: "" },
  { id: "applepod", label: "Apple Podcasts", lufs: -16, tp: -1, note: "" },
  { id: "amazon", label: "Amazon Music", lufs: -14, tp: -2, note: "" },
  { id: "tidal", label: "Tidal", lufs: -14, tp: -1, note: "" },
  { id: "deezer", label: "Deezer", lufs: -15, tp: -1, note: "" },
  { id: "soundcloud", label: "SoundCloud", lufs: -14, tp: -1, note: "" },
  { id: "ebu", label: "EBU R128", lufs: -23, tp: -1, note: "±1 LU" },
  { id: "atsc", label: "ATSC A/85", lufs: -24, tp: -2, note: "±2 LU" },
  { id: "netflix", label: "Netflix", lufs: -27, tp: -2, note: "dialogue-gated in practice" },
  { id: "club", label: "Club master", lufs: -8, tp: -0.5, note: "loud reference, not a standard" },
];

/** A target with a loudness counts as chosen. */
export interface ChosenTarget extends LoudnessTarget {
  lufs: number;
}

export function targetById(id: string): LoudnessTarget {
  return TARGETS.find((t) => t.id === id) ?? TARGETS[0];
}

export function chosenTarget(id: string): ChosenTarget | null {
  const t = targetById(id);
  return t.lufs === null ? null : (t as ChosenTarget);
}

/** What the alerts are given: the chosen target's loudness and ceiling, else nothing. */
export function alertTarget(id: string): { lufs: number; tp: number } | null {
  const t = chosenTarget(id);
  return t ? { lufs: t.lufs, tp: t.tp } : null;
}

export function tolerance(t: LoudnessTarget): number {
  return t.note.includes("±2") ? 2 : 1;
}

/** The hint beside a target in the menu. */
export function targetHint(t: LoudnessTarget): string | undefined {
  return t.lufs === null ? undefined : `${t.lufs} LUFS · ${t.tp} dBTP`;
}

export interface LoudnessScale {
  label: string;
  offset: number;
}

export const SCALES: readonly LoudnessScale[] = [
  { label: "dBFS", offset: 0 },
  { label: "K-20", offset: 20 },
  { label: "K-14", offset: 14 },
  { label: "K-12", offset: 12 },
];

// ---------------------------------------------------------------------------------------------
// Number texts

export const NO_READING = -99;

export function db(x: number): number {
  return dbOfLinear(x);
}

export function lufsText(v: number): string {
  return lufsTextTo(v, 1);
}

function lufsTextTo(v: number, decimals: number): string {
  return v <= NO_READING ? "-inf" : fixed(v, decimals);
}

/** "+" for 0 and above (after rounding), "-inf" for no reading. */
export function signedText(v: number): string {
  return signedTextTo(v, 1);
}

function signedTextTo(v: number, decimals: number): string {
  if (v <= NO_READING) return "-inf";
  const t = fixed(v, decimals);
  return Number(t) >= 0 ? `+${t}` : t;
}

/** A whole number with "," between thousands, whatever the host's language. */
export function groupedInteger(n: number): string {
  if (!Number.isFinite(n)) return "0";
  const whole = Math.round(Math.abs(n)).toFixed(0);
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return n < 0 && whole !== "0" ? `-${grouped}` : grouped;
}

// ---------------------------------------------------------------------------------------------
// The verdict against a target

/** Any true peak measured since the last statistics reset. */
export function truePeakMeasured(m: Pick<MetersFrame, "maxTruePeak">): boolean {
  return m.maxTruePeak > 0;
}

export interface TargetVerdict {
  status: string;
  /** within the tolerance, with nothing else to say */
  good: boolean;
  /** decimals the integrated reading needs so that it never reads against the verdict */
  decimals: number;
}

/**
 * The status line of the target box, judged on the raw readings as the alerts judge them; each
 * number carries the decimals it needs to agree with its verdict (1.04 LU too loud, not 1.0).
 */
export function targetVerdict(t: ChosenTarget, m: Pick<MetersFrame, "lufsI" | "maxTruePeak">): TargetVerdict {
  if (m.lufsI <= NO_READING) return { status: "measuring…", good: false, decimals: 1 };
  const diff = m.lufsI - t.lufs;
  const size = Math.abs(diff);
  const decimals = decimalsAgainst(size, tolerance(t));
  let status: string;
  if (size <= tolerance(t)) status = "on target";
  else if (diff > 0) status = `${size.toFixed(decimals)} LU too loud`;
  else status = `${size.toFixed(decimals)} LU too quiet`;
  const over = truePeakOver(t, m);
  if (over !== null) status += ` · true peak over by ${over.toFixed(decimalsAgainst(over, 0))} dB`;
  return { status, good: status === "on target", decimals };
}

/** How far the highest true peak is over the ceiling; null when it is not. */
export function truePeakOver(t: LoudnessTarget, m: Pick<MetersFrame, "maxTruePeak">): number | null {
  if (!truePeakMeasured(m)) return null;
  const over = db(m.maxTruePeak) - t.tp;
  return over > 0 ? over : null;
}

// ---------------------------------------------------------------------------------------------
// The readings grid

export interface StatCell {
  label: string;
  value: string;
  unit: string;
  hot: boolean;
}

export interface TargetBox {
  label: string;
  line: string;
  status: string;
  good: boolean;
}

export type Readings = Pick<
  MetersFrame,
  "lufsM" | "lufsS" | "lufsI" | "lra" | "maxM" | "maxS" | "truePeakL" | "truePeakR" | "maxTruePeak" | "clips" | "rmsL" | "rmsR"
>;

export function targetBox(t: ChosenTarget | null, m: Readings): TargetBox | null {
  if (!t) return null;
  const verdict = targetVerdict(t, m);
  return {
    label: t.label,
    line: `${t.lufs} LUFS · ${t.tp} dBTP${t.note ? ` · ${t.note}` : ""}`,
    status: verdict.status,
    good: verdict.good,
  };
}

export function statCells(m: Readings, offset: number, t: ChosenTarget | null): StatCell[] {
  const measured = truePeakMeasured(m);
  const maxTp = db(m.maxTruePeak);
  const peakL = db(m.truePeakL);
  const peakR = db(m.truePeakR);
  const peakNow = Math.max(peakL, peakR);
  const verdict = t ? targetVerdict(t, m) : null;
  const lufsDecimals = verdict?.decimals ?? 1;

  const vsTarget = t && m.lufsI > NO_READING ? ` · ${signedTextTo(m.lufsI - t.lufs, lufsDecimals)} vs target` : "";
  const plr = m.lufsI > NO_READING && measured ? fixed(maxTp - m.lufsI) : "--";
  const psr = m.lufsS > NO_READING && peakNow > NO_READING ? fixed(peakNow - m.lufsS) : "--";
  // Marked above -1 dBTP or over the target's ceiling, whichever is lower; the maximum is
  // written with the decimals that keep it on its side of that line.
  const hotLine = t !== null ? Math.min(-1, t.tp) : -1;
  const tpDecimals = measured ? decimalsAgainst(maxTp, hotLine) : 1;
  const headroom = measured ? `${fixed(-maxTp, tpDecimals)} dB headroom` : "-";
  const tpHot = measured && maxTp > hotLine;
  // Silence reads -inf on every scale: the offset moves readings, not the absence of one.
  const rms = (x: number) => (db(x) <= NO_READING ? "-inf" : signedText(db(x) + offset));

  return [
    { label: "Momentary", value: lufsText(m.lufsM), unit: `LUFS · max ${lufsText(m.maxM)}`, hot: false },
    { label: "Short-term", value: lufsText(m.lufsS), unit: `LUFS · max ${lufsText(m.maxS)}`, hot: false },
    {
      label: "Integrated",
      value: lufsTextTo(m.lufsI, lufsDecimals),
      unit: `LUFS${vsTarget}`,
      hot: verdict !== null && verdict.status !== "" && verdict.status !== "on target",
    },
    { label: "Range", value: fixed(m.lra), unit: "LU (LRA)", hot: false },
    { label: "PLR / PSR", value: `${plr} / ${psr}`, unit: "dB · peak over loudness", hot: false },
    {
      label: "True peak",
      value: `${signedText(peakL)} / ${signedText(peakR)}`,
      unit: `dBTP · max ${signedTextTo(maxTp, tpDecimals)} · ${headroom}`,
      hot: tpHot,
    },
    { label: "Clips", value: groupedInteger(m.clips), unit: "samples ≥ 0 dBFS", hot: m.clips > 0 },
    { label: "RMS L / R", value: `${rms(m.rmsL)} / ${rms(m.rmsR)}`, unit: offset === 0 ? "dBFS" : `K-${offset}`, hot: false },
  ];
}
