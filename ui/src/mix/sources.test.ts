import { describe, expect, it } from "vitest";
import { encodeFloats } from "../bridge/base64";
import reference from "../../test/data/thirds-reference.json";
import {
  bandLevels,
  dropParents,
  hzText,
  isBusName,
  panPosition,
  positionName,
  powerMean,
  sourceFromReadings,
  sourceFromSnapshot,
  thirdsFromSpectrum,
} from "./sources";
import { source } from "../../test/testSources";

describe("small functions", () => {
  it.each([
    [250, "250 Hz"],
    [31.5, "32 Hz"],
    [1000, "1 kHz"],
    [1250, "1.3 kHz"],
    [2500, "2.5 kHz"],
    [3150, "3.2 kHz"],
    [12500, "13 kHz"],
    [16000, "16 kHz"],
  ])("hzText(%s) is %s", (hz, text) => expect(hzText(hz)).toBe(text));

  it.each([
    [-0.61, "hard left"],
    [-0.6, "left"],
    [-0.25, "left of centre"],
    [-0.08, "centre"],
    [0.08, "centre"],
    [0.25, "right of centre"],
    [0.6, "right"],
    [0.61, "hard right"],
  ])("positionName(%s) is %s", (p, name) => expect(positionName(p)).toBe(name));

  it("reads a position from the left and right levels", () => {
    // L = 1, R = 0.5: (0.5 − 1) / 1.5.
    expect(panPosition({ l: 0, r: 20 * Math.log10(0.5) })).toBeCloseTo(-1 / 3, 12);
    expect(panPosition({ l: -400, r: -400 })).toBe(0);
  });

  it.each([
    [[-10, -10], -10],
    // mean of 1 and 0.01 = 0.505 → -2.967 dB
    [[0, -20], 10 * Math.log10(0.505)],
    [[], -140],
  ])("power mean of %j is %s", (values, expected) => expect(powerMean(values)).toBeCloseTo(expected, 9));

  it("sums band power over the thirds lo ≤ hz < hi", () => {
    // kick-bass holds 63, 80, 100 and 125 Hz: four thirds of -20 dB sum to -20 + 10·log10(4).
    const levels = bandLevels(source("x", -20));
    expect(levels["kick-bass"]).toBeCloseTo(-20 + 10 * Math.log10(4), 9);
    // sub holds 20, 25, 31.5, 40 and 50 Hz.
    expect(levels.sub).toBeCloseTo(-20 + 10 * Math.log10(5), 9);
  });

  it("drops a group read together with a part of itself", () => {
    const names = (xs: { name: string }[]) => dropParents(xs).map((x) => x.name);
    expect(names([{ name: "G - Drums" }, { name: "G - Drums LOW" }, { name: "Bass" }])).toEqual(["G - Drums LOW", "Bass"]);
    expect(names([{ name: "Drums" }, { name: "DrumsLOW" }])).toEqual(["Drums", "DrumsLOW"]);
    expect(names([{ name: "Pad" }, { name: "Pad_2" }, { name: "Pad:verb" }])).toEqual(["Pad_2", "Pad:verb"]);
  });

  it.each([
    ["Master", undefined, true],
    ["MIX BUS", undefined, true],
    ["2bus", undefined, true],
    ["Pre-master", undefined, true],
    ["Mastering chain", undefined, false],
    ["Remain", undefined, false],
    ["Drums", "drums", true],
    ["Master", "Drums", false],
  ])("isBusName(%s, %s) is %s", (name, bus, expected) => expect(isBusName(name, bus)).toBe(expected));
});

describe("sources", () => {
  it("folds a one-bin spectrum into third octaves", () => {
    // 48 kHz, 8192 points: w = 5.859375 Hz. Bin 171 (1001.95 Hz) at 0 dB, every other bin -140.
    const bins = new Array(4097).fill(-140);
    bins[171] = 0;
    const thirds = thirdsFromSpectrum(encodeFloats(bins), encodeFloats(bins), undefined, 48000, 8192);
    const at = (hz: number) => thirds.find((t) => t.hz === hz)!;
    // 1 kHz third (890.9..1122.5 Hz): bins 153..191, the loud one plus 38 at 1e-14.
    expect(at(1000).db).toBeCloseTo(10 * Math.log10(1 + 38e-14), 9);
    expect(at(1000).l).toBeCloseTo(at(1000).db, 12);
    expect(at(1000).r).toBe(-140);
    // 100 Hz third (89.09..112.25 Hz): bins 16..19, four quiet bins.
    expect(at(100).db).toBeCloseTo(-140 + 10 * Math.log10(4), 4);
    // 20 Hz third (17.8..22.4 Hz): no bin falls inside, the level stays at the floor.
    expect(at(20).db).toBe(-140);
  });

  it.each(reference.cases.map((c, i) => [i, c] as const))("folds snapshot case %i as the numpy reference does", (_i, c) => {
    const thirds = thirdsFromSpectrum(c.spectrum, c.spaceL, c.spaceR, c.sampleRate, c.block);
    expect(thirds.map((t) => t.hz)).toEqual(c.thirds.map((t) => t.hz));
    thirds.forEach((t, k) => {
      expect(t.db).toBeCloseTo(c.thirds[k].db, 6);
      expect(t.l).toBeCloseTo(c.thirds[k].l, 6);
      expect(t.r).toBeCloseTo(c.thirds[k].r, 6);
    });
  });

  it("reads a snapshot's levels in dB", () => {
    const s = sourceFromSnapshot({ name: "Ref", spectrum: encodeFloats([-140, -20]), peak: 0.5, rms: 0.05, truePeak: 0, correlation: 0.4, lufsS: -9, lufsI: -10 });
    expect(s.crestDb).toBeCloseTo(20, 9); // 20·log10(0.5) − 20·log10(0.05)
    expect(s.truePeakDb).toBe(-140);
    expect(s.lufs).toEqual({ short: -9, integrated: -10 });
    expect(s.harsh).toBeUndefined();
    expect(s.dynamics).toBeUndefined();
    expect(s.bus).toBeUndefined();
  });

  it("reads a readings document", () => {
    const s = sourceFromReadings({
      instance: "Master",
      thirds: [{ hz: 100, db: -20, l: -21, r: -22, s: -40 }],
      meters: { crestDb: 8, correlation: 0.9, maxTruePeakDb: -1, lufs: { short: -12, momentary: -11 }, harsh: { crest3k: 5, crest7k: 6, level3k: -30, level7k: -40 } },
      dynamics: [],
    });
    expect(s).toEqual({
      name: "Master",
      thirds: [{ hz: 100, db: -20, l: -21, r: -22, s: -40 }],
      crestDb: 8,
      correlation: 0.9,
      harsh: { crest3k: 5, crest7k: 6, level3k: -30, level7k: -40 },
      lufs: { short: -12, momentary: -11 },
      truePeakDb: -1,
      bus: true,
    });
  });
});
