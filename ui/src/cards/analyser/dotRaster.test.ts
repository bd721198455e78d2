import { describe, expect, it } from "vitest";
import { LightBuffer } from "./dotRaster";

/** Every pixel's light of layer 0, row by row. */
const pixels = (b: LightBuffer) => Array.from({ length: b.height }, (_, y) => Array.from({ length: b.width }, (_, x) => b.at(0, x, y)));

/** Coverage by sampling each pixel on a fine grid: an independent reference for the exact shares. */
function sampled(width: number, height: number, cx: number, cy: number, side: number, weight: number): number[][] {
  const n = 200;
  return Array.from({ length: height }, (_, y) =>
    Array.from({ length: width }, (_, x) => {
      let hits = 0;
      for (let j = 0; j < n; j++) {
        for (let i = 0; i < n; i++) {
          const px = x + (i + 0.5) / n;
          const py = y + (j + 0.5) / n;
          if (Math.abs(px - cx) < side / 2 && Math.abs(py - cy) < side / 2) hits++;
        }
      }
      return (hits / (n * n)) * weight;
    }),
  );
}

describe("light buffer", () => {
  it.each([
    { what: "a pixel-sized square on a pixel centre", cx: 1.5, cy: 1.5, side: 1, weight: 0.5 },
    { what: "a pixel-sized square on a pixel corner", cx: 2, cy: 2, side: 1, weight: 1 },
    { what: "a 1.5 px square", cx: 1.5, cy: 2.5, side: 1.5, weight: 0.3 },
    { what: "a 4.5 px square at a fractional place", cx: 2.3, cy: 2.71, side: 4.5, weight: 0.7 },
    { what: "a narrow square inside one column", cx: 3.5, cy: 1.2, side: 0.4, weight: 1 },
    { what: "a square over the top-left edge", cx: 0.4, cy: 0.2, side: 3, weight: 0.25 },
    { what: "a square over the bottom-right edge", cx: 4.9, cy: 4.6, side: 2.2, weight: 1 },
  ])("gives each pixel the share of $what that covers it", ({ cx, cy, side, weight }) => {
    const b = new LightBuffer();
    b.resize(5, 5, 1);
    b.addSquare(0, cx, cy, side, weight);
    const want = sampled(5, 5, cx, cy, side, weight);
    pixels(b).forEach((row, y) => row.forEach((v, x) => expect(v, `pixel ${x},${y}`).toBeCloseTo(want[y][x], 2)));
  });

  it("adds overlapping squares and keeps layers apart", () => {
    const b = new LightBuffer();
    b.resize(4, 4, 2);
    b.addSquare(0, 1.5, 1.5, 1, 0.25);
    b.addSquare(0, 1.5, 1.5, 1, 0.5);
    b.addSquare(1, 1.5, 1.5, 1, 0.125);
    expect(b.at(0, 1, 1)).toBeCloseTo(0.75, 6);
    expect(b.at(1, 1, 1)).toBeCloseTo(0.125, 6);
  });

  it("touches nothing for squares wholly outside, without weight or without size", () => {
    const b = new LightBuffer();
    b.resize(4, 4, 1);
    for (const [cx, cy, side, weight] of [[-3, 1, 2, 1], [1, 9, 2, 1], [1.5, 1.5, 2, 0], [1.5, 1.5, 0, 1], [NaN, 1, 2, 1]]) b.addSquare(0, cx, cy, side, weight);
    expect(b.dirty()).toEqual([0, 0, 0, 0]);
    expect(pixels(b).flat().every((v) => v === 0)).toBe(true);
  });

  it("clears what was drawn, so the next draw starts from nothing", () => {
    const b = new LightBuffer();
    b.resize(6, 6, 1);
    b.addSquare(0, 2, 3, 3, 1);
    b.addSquare(0, 5, 0.5, 1, 1);
    expect(b.dirty()).toEqual([0, 0, 6, 5]);
    b.clear();
    expect(pixels(b).flat().every((v) => v === 0)).toBe(true);
    expect(b.dirty()).toEqual([0, 0, 0, 0]);
  });

  it("converts to opaque colour (sum of light times colour, clamped) and blanks what it wrote before", () => {
    const b = new LightBuffer();
    b.resize(3, 1, 2);
    const out = new Uint8ClampedArray(3 * 4);
    const colours: [number, number, number][] = [[200, 100, 0], [100, 100, 100]];
    b.addSquare(0, 0.5, 0.5, 1, 0.5);
    b.addSquare(1, 0.5, 0.5, 1, 1);
    b.addSquare(1, 2.5, 0.5, 1, 3);
    b.toRgba(out, colours);
    // The untouched pixel between is opaque black: it adds nothing.
    expect(Array.from(out)).toEqual([200, 150, 100, 255, 0, 0, 0, 255, 255, 255, 255, 255]);

    b.clear();
    b.addSquare(0, 1.5, 0.5, 1, 0.01);
    b.toRgba(out, colours);
    expect(Array.from(out)).toEqual([0, 0, 0, 0, 2, 1, 0, 255, 0, 0, 0, 0]);
  });
});
