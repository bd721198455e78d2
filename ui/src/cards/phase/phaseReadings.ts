// The Phase card's readings that follow the meters frame, and its texts.
import type { MetersFrame } from "../../bridge/frames";
import { signed } from "../../kit/numberText";

export interface PhaseReadings {
  corr: number;
  refActive: boolean;
  refSource: MetersFrame["refSource"];
  refPeer: string;
  refRms: number;
  refCorr: number;
  refLowCorr: number;
  refLowSum: number;
  refLowBandSum: number[];
  refLowBandLevel: number[];
  matchGain: number;
}

export function phaseReadings(f: MetersFrame): PhaseReadings {
  return {
    corr: f.corr,
    refActive: f.refActive,
    refSource: f.refSource,
    refPeer: f.refPeer,
    refRms: f.refRms,
    refCorr: f.refCorr,
    refLowCorr: f.refLowCorr,
    refLowSum: f.refLowSum,
    refLowBandSum: f.refLowBandSum,
    refLowBandLevel: f.refLowBandLevel,
    matchGain: f.matchGain,
  };
}

const p3 = (x: number) => (Number.isFinite(x) ? x.toFixed(3) : String(x));

/** Equal keys show the same texts and bars. */
export function phaseReadingsKey(r: PhaseReadings): string {
  return [
    p3(r.corr),
    r.refActive,
    r.refSource,
    r.refPeer,
    refSilent(r),
    p3(r.refCorr),
    p3(r.refLowCorr),
    p3(r.refLowSum),
    ...r.refLowBandSum.map(p3),
    ...r.refLowBandLevel.map(p3),
    p3(r.matchGain),
  ].join("|");
}

export function levelMatchText(levelMatch: boolean, r: Pick<PhaseReadings, "refActive" | "refSource" | "matchGain">): string {
  if (levelMatch) {
    if (!r.refActive) return "waiting for a reference";
    return `${signed(20 * Math.log10(Math.max(r.matchGain, 1e-4)))} dB to match reference`;
  }
  return r.refSource === "snapshot" ? "needs live audio; use the loudness deltas on the snapshot panel" : "";
}

export function refCorrLabel(r: Pick<PhaseReadings, "refSource" | "refPeer">): string {
  return r.refSource === "peer" && r.refPeer ? `Main ↔ ${r.refPeer}` : "Main ↔ Ref";
}

/** An RMS at or under this is silence: the alerts' line, and the Depth card's. */
export const SILENT_RMS = 1e-5;

/**
 * A live reference that carries no sound: its correlations read 0 because there is nothing to
 * correlate, not because the two are unrelated. (A snapshot's level is the snapshot's, not live.)
 */
export function refSilent(r: Pick<PhaseReadings, "refActive" | "refSource" | "refRms">): boolean {
  return r.refActive && r.refSource !== "snapshot" && !(r.refRms > SILENT_RMS);
}

export const SILENT_REFERENCE_TEXT = "the reference is silent, so there is no phase to read";

export function refCorrInactiveText(r: Pick<PhaseReadings, "refSource" | "refActive" | "refRms">): string {
  if (refSilent(r)) return SILENT_REFERENCE_TEXT;
  return r.refSource === "snapshot" ? "a snapshot has no audio, so no phase reading" : "pick a track to compare, or connect a sidechain";
}
