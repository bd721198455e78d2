import { describe, expect, it } from "vitest";
import { historyRuns, historyX, historyY, LoudnessHistory, MAX_SAMPLES } from "./loudnessHistory";

/** Frames every `stepMs` from `from` (inclusive) to `to` (exclusive), as the page receives them. */
function feed(h: LoudnessHistory, from: number, to: number, stepMs: number, m = -14) {
  for (let t = from; t < to; t += stepMs) h.push({ t, m, s: m + 1, tp: -1 });
}
const ages = (h: LoudnessHistory) => {
  const s = h.samples();
  return s.map((x) => s[s.length - 1].t - x.t);
};

describe("loudness history", () => {
  it("draws its first sample at the right edge and takes at most one sample per 100 ms", () => {
    const h = new LoudnessHistory();
    h.push({ t: 5000, m: -14, s: -13, tp: -1 });
    expect(historyX(h.samples()[0].t, 5000)).toBe(1);
    expect(h.push({ t: 5099, m: -14, s: -13, tp: -1 })).toBe(false);
    expect(h.push({ t: 5100, m: -14, s: -13, tp: -1 })).toBe(true);
  });

  it.each([
    ["one frame per 100 ms", 100],
    ["30 frames a second", 1000 / 30],
    ["a slow host, 7 frames a second", 1000 / 7],
  ])("keeps sixty seconds, across the whole plot, at %s", (_, step) => {
    const h = new LoudnessHistory();
    feed(h, 0, 75_000, step);
    const a = ages(h);
    expect(a[0]).toBeLessThan(60_000);
    expect(a[0]).toBeGreaterThan(59_600);
    expect(h.samples().length).toBeLessThanOrEqual(MAX_SAMPLES);
    // The oldest sits at the left edge, whatever the rate.
    expect(historyX(h.samples()[0].t, h.samples().at(-1)!.t)).toBeCloseTo(0, 2);
  });

  it("at one sample per 100 ms places sample i of n at (i + 600 − n) / 599", () => {
    const h = new LoudnessHistory();
    feed(h, 0, 30_000, 100);
    const s = h.samples();
    const n = s.length;
    expect(n).toBe(300);
    for (const i of [0, 150, n - 1]) expect(historyX(s[i].t, s[n - 1].t)).toBeCloseTo((i + 600 - n) / 599, 9);
  });

  it("a pause in the frames breaks the lines and keeps its place in time", () => {
    const h = new LoudnessHistory();
    feed(h, 0, 10_000, 1000 / 30);
    feed(h, 25_000, 30_000, 1000 / 30);
    const runs = historyRuns(h.samples());
    expect(runs).toHaveLength(2);
    const newest = h.samples().at(-1)!.t;
    // The last sample before the pause is 20 s old: a third of the plot from the right.
    expect(historyX(runs[0].at(-1)!.t, newest)).toBeCloseTo(1 - 20_000 / 59_900, 2);
    expect(runs[0][0].t).toBe(0);
  });

  it("a pause longer than a minute leaves only what came after it", () => {
    const h = new LoudnessHistory();
    feed(h, 0, 10_000, 100);
    feed(h, 80_000, 80_500, 100);
    expect(h.samples().map((s) => s.t)).toEqual([80_000, 80_100, 80_200, 80_300, 80_400]);
    expect(historyRuns(h.samples())).toHaveLength(1);
  });

  it("starts again when the clock goes back, and on clear", () => {
    const h = new LoudnessHistory();
    feed(h, 10_000, 12_000, 100);
    h.push({ t: 50, m: -20, s: -20, tp: -3 });
    expect(h.samples().map((s) => s.t)).toEqual([50]);
    const before = h.changes;
    h.clear();
    expect(h.samples()).toEqual([]);
    expect(h.changes).toBeGreaterThan(before);
  });

  it.each([
    [3, 0],
    [0, 0],
    [-24, 0.5],
    [-48, 1],
    [-60, 1],
    [-99, 1],
    [-100, 1],
  ])("a value of %f dB sits at %f of the height", (v, y) => {
    expect(historyY(v)).toBe(y);
  });
});
