import { describe, expect, it } from "vitest";
import { bandDepthReading, BAND_CREST_DB, depthFromMeasures, depthReading, depthWord, type DepthReading } from "./depth";

// Every cue at its far end: centroid ≤ 400 Hz, crest ≤ 6 dB, width ≥ 0.6, air ≤ −30 dB.
const FAR = { centroidHz: 100, crestDb: 6, width: 0.6, airDb: -30 };
const scores = (r: DepthReading | null) => r?.cues.map((c) => c.score);

describe("depth from the four cues", () => {
  it.each([
    { name: "all far", m: FAR, cues: [0, 0, 0, 0], score: 0 },
    // log2(4000/400)/log2(10) = 1; half way is 400 × √10 Hz.
    { name: "brightness alone", m: { ...FAR, centroidHz: 4000 }, cues: [1, 0, 0, 0], score: 0.25 },
    { name: "brightness half", m: { ...FAR, centroidHz: 400 * Math.sqrt(10) }, cues: [0.5, 0, 0, 0], score: 0.125 },
    { name: "attack alone", m: { ...FAR, crestDb: 12 }, cues: [0, 0.5, 0, 0], score: 0.125 },
    { name: "width alone", m: { ...FAR, width: 0 }, cues: [0, 0, 1, 0], score: 0.25 },
    { name: "air alone", m: { ...FAR, airDb: -18 }, cues: [0, 0, 0, 0.5], score: 0.125 },
    { name: "all half way", m: { centroidHz: 400 * Math.sqrt(10), crestDb: 12, width: 0.3, airDb: -18 }, cues: [0.5, 0.5, 0.5, 0.5], score: 0.5 },
    { name: "beyond the near ends", m: { centroidHz: 18000, crestDb: 40, width: -1, airDb: 0 }, cues: [1, 1, 1, 1], score: 1 },
    { name: "not a number", m: { centroidHz: NaN, crestDb: NaN, width: NaN, airDb: NaN }, cues: [0, 0, 1, 0], score: 0.25 },
  ])("$name", ({ m, cues, score }) => {
    const r = depthFromMeasures(m);
    r.cues.forEach((c, i) => expect(c.score).toBeCloseTo(cues[i], 9));
    expect(r.score).toBeCloseTo(score, 9);
    expect(r.cues.map((c) => c.value).join(" ")).not.toMatch(/NaN|Infinity/);
  });

  it("labels the cues with their measures", () => {
    const r = depthFromMeasures({ centroidHz: 1264.9, crestDb: 12.04, width: 0.304, airDb: -18.4 });
    expect(r.cues.map((c) => [c.label, c.value])).toEqual([
      ["Brightness", "1.3 kHz"],
      ["Attack", "12.0 dB crest"],
      ["Width", "30%"],
      ["Air", "-18 dB >6k"],
    ]);
    expect(depthFromMeasures({ ...FAR, centroidHz: 850.4 }).cues[0].value).toBe("850 Hz");
  });

  it.each([
    { score: 0.66, word: "Front" },
    { score: 0.6599, word: "Mid" },
    { score: 0.36, word: "Mid" },
    { score: 0.3599, word: "Back" },
  ])("a score of $score reads $word", ({ score, word }) => expect(depthWord(score)).toBe(word));
});

describe("depth reading of a spectrum", () => {
  // 4 kHz per bin: bins 1..5 at 4, 8, 12, 16 and 20 kHz.
  const layout = { sampleRate: 40000, block: 10 };
  const spectrum = [-300, 0, 0, -300, -300, -300];

  it("reads the centroid, air and crest from the spectrum and levels", () => {
    // Equal power at 4 and 8 kHz: centroid 6 kHz, half the power from 6 kHz up (−3.0 dB).
    // Peak 0.5 over RMS 0.125 is 12.04 dB of crest.
    const r = depthReading({ spectrum, ...layout, peak: 0.5, rms: 0.125, width: 0.3 });
    expect(r?.cues.map((c) => c.value)).toEqual(["6.0 kHz", "12.0 dB crest", "30%", "-3 dB >6k"]);
    expect(scores(r)?.[1]).toBeCloseTo((20 * Math.log10(4) - 6) / 12, 9);
    expect(r?.score).toBeCloseTo((1 + (20 * Math.log10(4) - 6) / 12 + 0.5 + 1) / 4, 9);
  });

  it("takes the width from the left and right spectra when none is given", () => {
    const hardLeft = { left: [-300, 0, 0, 0, 0, 0], right: [-300, -300, -300, -300, -300, -300], spaceBlock: 10 };
    const r = depthReading({ spectrum, ...layout, ...hardLeft, peak: 0.5, rms: 0.125 });
    expect(r?.cues[2].value).toBe("100%");
    expect(scores(r)?.[2]).toBe(0);
  });

  it.each([
    { name: "no spectrum", s: { spectrum: null, peak: 1, rms: 0.5 } },
    { name: "silence", s: { spectrum, peak: 0, rms: 0 } },
    { name: "an RMS at the floor", s: { spectrum, peak: 1e-6, rms: 1e-6 } },
    { name: "an RMS not a number", s: { spectrum, peak: 1, rms: NaN } },
  ])("gives no reading for $name", ({ s }) => expect(depthReading({ ...layout, ...s })).toBeNull());

  it("keeps to finite figures with non-finite levels in the spectrum and peak", () => {
    const r = depthReading({ spectrum: [NaN, NaN, Infinity, -Infinity, NaN, NaN], ...layout, peak: NaN, rms: 0.1 });
    expect(r).not.toBeNull();
    expect(Number.isFinite(r!.score)).toBe(true);
    expect(r!.cues.map((c) => c.value).join(" ")).not.toMatch(/NaN|Infinity/);
  });

  it("reads centroid 0 and air −100 dB from fewer than 4 bins", () => {
    const r = depthReading({ spectrum: [-300, 0, 0, 0], ...layout, peak: 1, rms: 0.5, width: 0 });
    expect(r?.cues.map((c) => c.value)).toEqual(["0 Hz", "6.0 dB crest", "0%", "-100 dB >6k"]);
  });
});

describe("depth reading of semitone bands", () => {
  const bands = (db: number) => Array.from({ length: 120 }, () => db);

  it("reads a fixed crest of about 12 dB and the width of the band pair", () => {
    const r = bandDepthReading(bands(-20), bands(-20), bands(-20));
    expect(BAND_CREST_DB).toBeCloseTo(12.04, 2);
    expect(r?.cues[1].value).toBe("12.0 dB crest");
    expect(r?.cues[2].value).toBe("0%");
  });

  it.each([
    { name: "no bands", b: null },
    { name: "three bands", b: [0, 0, 0] },
    { name: "no power", b: bands(-Infinity) },
    { name: "nothing finite", b: bands(NaN) },
  ])("gives no reading with $name", ({ b }) => expect(bandDepthReading(b, null, null)).toBeNull());
});
