import { describe, expect, it } from "vitest";
import { panOf, widthOf } from "./panWidth";
import { BANDS, type PointLayout } from "./spectrumPoints";

// 100 Hz per bin: bins 1..10 sit at 100..1000 Hz, all inside the 60 Hz–16 kHz span.
const layout: PointLayout = { kind: "bins", sampleRate: 2000, block: 20 };
const n = 11;
const flat = (db: number) => Array.from({ length: n }, () => db);
const alternate = (odd: number, even: number) => Array.from({ length: n }, (_, k) => (k % 2 ? odd : even));

describe("pan and width of a stereo pair", () => {
  // Amplitude 0.5 is −6.0206 dB; power 0.01 is −20 dB (amplitude 0.1).
  const half = 20 * Math.log10(0.5);
  it.each([
    { name: "hard left", l: flat(0), r: flat(-300), pan: -1, width: 1 },
    { name: "hard right", l: flat(-300), r: flat(0), pan: 1, width: 1 },
    { name: "centred", l: flat(-20), r: flat(-20), pan: 0, width: 0 },
    // Magnitude spectra carry no phase: an anti-phase source (L = −R) has equal levels.
    { name: "anti-phase", l: flat(-12), r: flat(-12), pan: 0, width: 0 },
    // √R − √L over √R + √L with amplitudes 1 and 0.5: (1 − 0.5)/1.5; width |1 − 0.5|/1.5 too.
    { name: "half right", l: flat(half), r: flat(0), pan: 1 / 3, width: 1 / 3 },
    // Wide: every other bin leans hard one way (amplitudes 1 and 0.1), five bins each side.
    { name: "wide, balanced", l: alternate(0, -20), r: alternate(-20, 0), pan: 0, width: 0.9 / 1.1 },
  ])("$name", ({ l, r, pan, width }) => {
    expect(panOf(l, r, layout)).toBeCloseTo(pan, 9);
    expect(widthOf(l, r, layout)).toBeCloseTo(width, 9);
  });

  it("reads semitone bands only between 60 Hz and 16 kHz", () => {
    // Bands 0..18 are centred below 60 Hz (band 19 at 61.7 Hz): hard left there counts for nothing.
    const l = Array.from({ length: 120 }, (_, k) => (k < 19 ? 0 : -30));
    const r = Array.from({ length: 120 }, (_, k) => (k < 19 ? -300 : -30));
    expect(panOf(l, r, BANDS)).toBeCloseTo(0, 9);
    expect(widthOf(l, r, BANDS)).toBeCloseTo(0, 9);
    l[19] = 0;
    r[19] = -300;
    expect(panOf(l, r, BANDS)).toBeLessThan(-0.5);
  });

  it("weights the pan by power: a loud centred bin outweighs a quiet hard-left one", () => {
    const l = flat(-300);
    const r = flat(-300);
    l[1] = 0; // power 1, hard left
    l[2] = r[2] = 10; // power 10 + 10, centred
    // (−1 × 1 + 0 × 20) / 21
    expect(panOf(l, r, layout)).toBeCloseTo(-1 / 21, 6);
  });

  it.each([
    { name: "missing", l: null, r: flat(0) },
    { name: "silent", l: flat(-200), r: flat(-200) },
    { name: "not a number", l: flat(NaN), r: flat(NaN) },
    { name: "infinite", l: flat(Infinity), r: flat(-Infinity) },
    { name: "three points only", l: [-300, 0, 0, 0], r: [-300, -300, -300, -300] },
  ])("$name input reads 0 width, and a finite pan", ({ l, r }) => {
    expect(widthOf(l, r, layout)).toBe(0);
    expect(Number.isFinite(panOf(l, r, layout))).toBe(true);
  });

  it("a pan over fewer than 4 points still counts", () => {
    expect(panOf([-300, 0, 0, 0], [-300, -300, -300, -300], layout)).toBeCloseTo(-1, 9);
  });
});
