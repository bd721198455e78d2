import { describe, expect, it } from "vitest";
import { compareStretches, comparisonText, powerMean } from "./bypassCompare";

const BIN_HZ = 48000 / 1024;
const BINS = 513;

/** A spectrum at `db` everywhere, with the zones from `zones` (Hz ranges) at their own levels. */
function spectrum(db: number, zones: [number, number, number][] = []): Float32Array {
  return Float32Array.from({ length: BINS }, (_, k) => {
    const hz = k * BIN_HZ;
    const zone = zones.find(([lo, hi]) => hz >= lo && hz < hi);
    return zone ? zone[2] : db;
  });
}

const BASS: [number, number] = [60, 250];
const SUB: [number, number] = [20, 60];
const PRESENCE: [number, number] = [2000, 6000];

/** n frames; frame i gets `at(i)`'s zone levels. */
const stretch = (n: number, at: (i: number) => [number, number, number][]) => Array.from({ length: n }, (_, i) => spectrum(-30, at(i)));

// A kick and bass loop: low zones swing 20 dB from frame to frame, and the two stretches catch
// the loop at different points, so their means differ although nothing in the chain changed.
const loop = (offset: number) => (i: number): [number, number, number][] => {
  const level = (i + offset) % 4 < 2 ? -18 : -38;
  return [
    [...SUB, level],
    [...BASS, level],
  ];
};

describe("Bypass my chain judges stretches of frames", () => {
  it.each([
    {
      name: "a steady change stands out",
      before: stretch(10, () => []),
      after: stretch(10, () => [[...BASS, -36]]),
      text: "bass -6.0 dB raw against processed.",
    },
    {
      name: "a loop caught at other points moves no more than it varies",
      before: stretch(10, loop(0)),
      after: stretch(10, loop(2)),
      text: "the spectrum moved only sub -1.7 dB and bass -1.7 dB, within what the signal itself varies from frame to frame (up to 10.3 dB), so it says nothing about the chain.",
    },
    {
      name: "a real change beside one within the signal's own movement",
      before: stretch(10, (i) => [...loop(0)(i), [...PRESENCE, -30]]),
      after: stretch(10, (i) => [...loop(2)(i), [...PRESENCE, -24]]),
      text: "presence +6.0 dB raw against processed. Also sub -1.7 dB and bass -1.7 dB, within what the signal itself varies from frame to frame (up to 10.3 dB).",
    },
    {
      name: "nothing moved",
      before: stretch(6, () => []),
      after: stretch(6, () => [[...BASS, -29]]),
      text: "the spectrum barely moved: the chain is not doing much tonally.",
    },
  ])("$name", ({ before, after, text }) => {
    expect(comparisonText(compareStretches(before, after, BIN_HZ))).toBe(text);
  });

  it("keeps the mean power of the stretch as the Before trace, not any one frame", () => {
    // Half the frames at -10 dB and half at -20 dB: (0.1 + 0.01) / 2 of power is -12.596 dB.
    const frames = Array.from({ length: 8 }, (_, i) => spectrum(i % 2 === 0 ? -10 : -20));
    const { before } = compareStretches(frames, frames, BIN_HZ);
    expect(before[40]).toBeCloseTo(10 * Math.log10(0.055), 4);
    expect(Array.from(powerMean(frames)).every((v) => Math.abs(v - before[40]) < 1e-6)).toBe(true);
  });
});
