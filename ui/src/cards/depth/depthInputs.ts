// What the Depth view reads from the frames, sampled a few times a second: its cues, markers and
// zone bars are read rather than watched, and in the embedded web view every change of one lays
// out and repaints its row. Following every meters frame cost that tab as much as the Analyser.
import type { MetersFrame, SpectrumFrame } from "../../bridge/frames";
import { metersStore, spectrumStore } from "../../bridge/stores";
import { useSampled } from "../../kit/useSampled";

export type DepthLevels = Pick<MetersFrame, "peakL" | "peakR" | "rmsL" | "rmsR" | "refActive" | "refSource" | "refPeak" | "refRms">;

export interface DepthInputs {
  s: SpectrumFrame | null;
  m: DepthLevels;
}

// Each spectrum frame gets a number of its own, so a sample's key tells a new frame from the last.
const frameNumbers = new WeakMap<SpectrumFrame, number>();
let lastNumber = 0;
function frameNumber(s: SpectrumFrame | null): number {
  if (!s) return 0;
  let n = frameNumbers.get(s);
  if (n === undefined) frameNumbers.set(s, (n = ++lastNumber));
  return n;
}

export function readDepthInputs(): DepthInputs {
  const f = metersStore.get();
  return {
    s: spectrumStore.get(),
    m: { peakL: f.peakL, peakR: f.peakR, rmsL: f.rmsL, rmsR: f.rmsR, refActive: f.refActive, refSource: f.refSource, refPeak: f.refPeak, refRms: f.refRms },
  };
}

export function depthInputsKey({ s, m }: DepthInputs): string {
  return [frameNumber(s), m.peakL, m.peakR, m.rmsL, m.rmsR, m.refActive, m.refSource, m.refPeak, m.refRms].join("|");
}

/** The newest spectrum and levels, taken with the spectrum's frames at most once per readout interval. */
export function useDepthInputs(): DepthInputs {
  return useSampled(spectrumStore, readDepthInputs, depthInputsKey);
}
