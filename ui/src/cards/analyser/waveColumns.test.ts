import { describe, expect, it } from "vitest";
import { pickLeft, pickMid, wavePath } from "./waveColumns";
import { ScratchFloats } from "../../kit/scratchFloats";

function pairs(values: number[]): Float32Array {
  const out = new Float32Array(values.length * 2);
  values.forEach((v, i) => {
    out[2 * i] = v;
    out[2 * i + 1] = -v;
  });
  return out;
}

/** Per whole pixel column, the range the full polyline's points cover. */
function pointRanges(data: Float32Array, width: number): Map<number, [number, number]> {
  const n = data.length / 2;
  const ranges = new Map<number, [number, number]>();
  for (let i = 0; i < n; i++) {
    const column = Math.floor((width * i) / (n - 1) + 1e-9);
    const v = data[2 * i];
    const r = ranges.get(column);
    ranges.set(column, r ? [Math.min(r[0], v), Math.max(r[1], v)] : [v, v]);
  }
  return ranges;
}

describe("wave path", () => {
  it.each([
    ["fewer points than columns", 50, 300],
    ["as many points as columns", 301, 300],
    ["four times the columns", 1200, 299],
    ["a width with a fraction", 1200, 557.5],
  ])("%s: every column keeps the extremes of its points", (_name, n, width) => {
    const values = Array.from({ length: n }, (_, i) => Math.sin(i / 3.7) * (0.2 + (i % 7) / 10));
    const data = pairs(values);
    const path = wavePath(data, pickLeft, width);
    expect(path.length).toBeLessThanOrEqual(Math.max(n, 2 * (Math.floor(width) + 1)));
    const drawn = new Map<number, [number, number]>();
    for (let i = 0; i < path.length; i++) {
      const column = Math.round(path.xs[i]);
      const v = path.ys[i];
      const r = drawn.get(column);
      drawn.set(column, r ? [Math.min(r[0], v), Math.max(r[1], v)] : [v, v]);
    }
    // The drawn points reach the same highs and lows as the points in each column (within the
    // column rounding of the reduced path).
    const all = [...pointRanges(data, width).values()];
    const lows = Math.min(...all.map((r) => r[0]));
    const highs = Math.max(...all.map((r) => r[1]));
    expect(Math.min(...path.ys.subarray(0, path.length))).toBeCloseTo(lows, 6);
    expect(Math.max(...path.ys.subarray(0, path.length))).toBeCloseTo(highs, 6);
    for (const [column, [lo, hi]] of pointRanges(data, width)) {
      const near = [column - 1, column, column + 1].map((c) => drawn.get(c)).filter(Boolean) as [number, number][];
      expect(near.length).toBeGreaterThan(0);
      expect(Math.min(...near.map((r) => r[0]))).toBeLessThanOrEqual(lo + 1e-6);
      expect(Math.max(...near.map((r) => r[1]))).toBeGreaterThanOrEqual(hi - 1e-6);
    }
    // Left to right, first and last at the plot's edges.
    for (let i = 1; i < path.length; i++) expect(path.xs[i]).toBeGreaterThanOrEqual(path.xs[i - 1]);
    expect(path.xs[0]).toBe(0);
    expect(path.xs[path.length - 1]).toBeCloseTo(width, 3);
  });

  it("draws a single spike that falls between columns", () => {
    const values = new Array(4800).fill(0);
    values[2401] = 0.9;
    const path = wavePath(pairs(values), pickMid, 100);
    // Mid of (v, -v) is 0 everywhere: the pick is applied before the extremes are taken.
    expect(Math.max(...path.ys.subarray(0, path.length))).toBe(0);
    const left = wavePath(pairs(values), pickLeft, 100);
    expect(Math.max(...left.ys.subarray(0, left.length))).toBeCloseTo(0.9, 6);
  });

  it.each([
    ["fewer points than columns", 50, 300],
    ["more points than columns", 1200, 299],
  ])("%s: a path put in kept arrays is the one made fresh, frame after frame", (_name, n, width) => {
    const scratch = new ScratchFloats();
    const frames = [0, 1, 2].map((f) => pairs(Array.from({ length: n }, (_, i) => Math.sin(i / (2.1 + f)) * (f === 1 ? 0.1 : 0.8))));
    for (const data of frames) {
      const fresh = wavePath(data, pickLeft, width);
      const kept = wavePath(data, pickLeft, width, scratch, "main");
      expect(kept.length).toBe(fresh.length);
      expect(Array.from(kept.xs.subarray(0, kept.length))).toEqual(Array.from(fresh.xs.subarray(0, fresh.length)));
      expect(Array.from(kept.ys.subarray(0, kept.length))).toEqual(Array.from(fresh.ys.subarray(0, fresh.length)));
    }
    // Two traces of one draw keep arrays of their own.
    const a = wavePath(frames[0], pickLeft, width, scratch, "a");
    const b = wavePath(frames[1], pickLeft, width, scratch, "b");
    expect(a.ys).not.toBe(b.ys);
    expect(Array.from(a.ys.subarray(0, a.length))).toEqual(Array.from(wavePath(frames[0], pickLeft, width).ys.subarray(0, a.length)));
  });

  it.each([
    ["one pair", pairs([0.5]), 100],
    ["no width", pairs([0.1, 0.2, 0.3]), 0],
  ])("%s draws nothing", (_name, data, width) => {
    expect(wavePath(data, pickLeft, width).length).toBe(0);
  });
});
