import { describe, expect, it } from "vitest";
import { defaultMetersFrame, normaliseSpectrum, type SpectrumFrame } from "../../bridge/frames";
import { nameCoversCircle, namesClash, placeName, placeNames, stageRadius, stageSources, stageVerdict, type StageSource } from "./stageModel";

const src = (name: string, depth: number): StageSource => ({ name, depth, pan: 0, level: 0.1, colour: "#fff", kind: "peer" });

describe("stage verdict", () => {
  it.each([
    { sources: [], text: "Play something." },
    { sources: [src("this", 0.9)], text: "Add Kestrine to other tracks, or tick references, to see the landscape." },
    { sources: [src("a", 0.5), src("b", 0.6)], text: "Everything sits at the same depth: one flat plane. Push something back to make room." },
    { sources: [src("a", 0.7), src("b", 0.3), src("c", 0.6), src("d", 0.35)], text: "forward: a, c · back: b, d" },
    { sources: [src("a", 0.7), src("b", 0.45)], text: "forward: a" },
    { sources: [src("a", 0.4), src("b", 0.58)], text: "Layered across the middle." },
  ])("$text", ({ sources, text }) => expect(stageVerdict(sources)).toBe(text));
});

describe("stage names", () => {
  it("puts a name that would overlap another above its circle below it instead", () => {
    const first = placeName(100, 100, 10, 40, 0, 200, []);
    expect(first.y).toBe(86);
    const second = placeName(110, 100, 10, 40, 0, 200, [first]);
    expect(second.y).toBe(122);
  });

  it("keeps names inside the plot", () => {
    expect(placeName(100, 15, 10, 40, 0, 200, []).y).toBe(37); // above would leave the plot
    expect(placeName(100, 15, 10, 40, 0, 200, [], 2).y).toBe(49); // in device pixels at twice the size
  });

  // Plots as the Stage lays them out (10 px inset, 14 top, 18 bottom); names 6 px per character.
  const source = (name: string, pan: number, depth: number, level: number, plot = { w: 400, h: 200 }) => {
    const r = stageRadius(level, depth, plot.h);
    return { name, cx: 10 + ((pan + 1) / 2) * plot.w, cy: 14 + depth * plot.h, r, width: [...name].length * 6 };
  };
  it.each([
    { what: "this and the reference at one place", sources: [source("Voix lead 主唱", 0, 0.55, 0.3), source("ref", 0.02, 0.56, 0.3)] },
    { what: "this, the reference and a snapshot stacked", sources: [source("ref", 0, 0.5, 0.5), source("◎ Référence 🎧", 0.03, 0.52, 0.4), source("Drums", -0.02, 0.55, 0.5)] },
    { what: "loud sources side by side", sources: [source("Basse", -0.1, 0.6, 1), source("Kick", 0.1, 0.62, 1), source("باس", 0.3, 0.61, 1)] },
    { what: "near the back edge", sources: [source("Pad", -0.05, 0.02, 0.2), source("ref", 0.05, 0.03, 0.2)] },
    { what: "a short plot", sources: [source("this", 0, 0.5, 0.3, { w: 300, h: 110 }), source("ref", 0.05, 0.5, 0.3, { w: 300, h: 110 })] },
  ])("$what: names cover neither each other nor any circle", ({ sources }) => {
    const bottom = 14 + 200;
    const names = placeNames(sources, 14, bottom);
    names.forEach((n, i) => {
      expect(n.y).toBeGreaterThanOrEqual(24);
      expect(n.y).toBeLessThanOrEqual(bottom - 2);
      for (const c of sources) expect(nameCoversCircle(n, c), `${sources[i].name} over a circle`).toBe(false);
      for (const m of names.slice(i + 1)) expect(namesClash(n, m)).toBe(false);
    });
  });

  it("moves a name off another source's circle", () => {
    const other = { cx: 100, cy: 80, r: 10 };
    // Above its own circle the name would sit on the other one.
    expect(nameCoversCircle(placeName(100, 100, 8, 40, 0, 200, []), other)).toBe(true);
    const moved = placeName(100, 100, 8, 40, 0, 200, [], 1, [other, { cx: 100, cy: 100, r: 8 }]);
    expect(nameCoversCircle(moved, other)).toBe(false);
    expect(moved.y).toBe(120);
  });

  it("grows the circle with level and nearness", () => {
    expect(stageRadius(1, 1, 220)).toBeCloseTo(22, 9);
    expect(stageRadius(0, 0, 220)).toBeCloseTo(6 * 0.6, 9); // −80 dB reads as the floor
    expect(stageRadius(NaN, 1, 50)).toBeCloseTo(3, 9);
  });
});

describe("stage sources", () => {
  // 4 kHz per bin; two bright bins.
  const spectrum = Float32Array.from([-300, 0, 0, -300, -300, -300]);
  function frame(over: Partial<SpectrumFrame> = {}): SpectrumFrame {
    return { ...normaliseSpectrum({ avg: "AAAAAA==" }, null)!, sampleRate: 40000, block: 10, spaceBlock: 10, avg: spectrum, ...over };
  }
  const base = { selfName: "Drums", selfColour: "#123456", hiddenPeers: [], overlaySnaps: [], snapshotColour: () => "#abcdef" };

  it("leaves out a silent instance and a reference that is a peer", () => {
    const meters = { ...defaultMetersFrame(), refActive: true, refSource: "peer" as const, refRms: 0.1, refPeak: 0.4 };
    expect(stageSources({ ...base, frame: frame({ ref: spectrum }), meters })).toEqual([]);
  });

  it("places this instance and a sidechain reference, named and coloured", () => {
    const meters = { ...defaultMetersFrame(), rmsL: 0.1, rmsR: 0.2, peakL: 0.8, peakR: 0.4, refActive: true, refSource: "sidechain" as const, refRms: 0.1, refPeak: 0.4 };
    const left = Float32Array.from([-300, 0, 0, 0, 0, 0]);
    const right = Float32Array.from([-300, -300, -300, -300, -300, -300]);
    const out = stageSources({ ...base, frame: frame({ ref: spectrum, spaceL: left, spaceR: right }), meters });
    expect(out.map((s) => [s.name, s.colour, s.kind])).toEqual([
      ["Drums", "#123456", "this"],
      ["ref", "#ff6b35", "ref"],
    ]);
    expect(out[0].pan).toBeCloseTo(-1, 6);
    expect(out[0].level).toBe(0.2);
    expect(out[1].pan).toBe(0);
  });
});
