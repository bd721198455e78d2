import { describe, expect, it } from "vitest";
import { coveringRect, meetRect, RepaintRegion, unionRect, type PixelRect } from "./repaintRegion";

const r = (x: number, y: number, w: number, h: number): PixelRect => ({ x, y, w, h });

describe("where a plot repaints", () => {
  // Each row is one draw after the ones above it on the same canvas (100 × 50).
  const draws: [string, string, PixelRect | null, PixelRect | null][] = [
    ["the first draw paints the whole canvas", "a", r(10, 10, 5, 5), r(0, 0, 100, 50)],
    ["the same scene with the trace moved: where it was and where it is", "a", r(20, 30, 10, 5), r(10, 10, 20, 25)],
    ["the trace gone: only where it was", "a", null, r(20, 30, 10, 5)],
    ["nothing moved and nothing there: nothing", "a", null, null],
    ["anything else changed: the whole canvas", "b", r(1, 1, 1, 1), r(0, 0, 100, 50)],
  ];
  const region = new RepaintRegion();
  for (const [what, key, moving, expected] of draws) {
    it(what, () => expect(region.next(key, moving, 100, 50)).toEqual(expected));
  }

  it("paints the whole canvas again once told it was cleared", () => {
    const fresh = new RepaintRegion();
    fresh.next("a", r(1, 1, 2, 2), 100, 50);
    fresh.forget();
    expect(fresh.next("a", r(1, 1, 2, 2), 100, 50)).toEqual(r(0, 0, 100, 50));
  });
});

describe("rectangles", () => {
  it.each([
    ["grown and rounded outwards", [10.4, 20.6, 30.2, 25.1, 1], r(9, 19, 23, 8)],
    ["given corners in either order", [30.2, 25.1, 10.4, 20.6, 1], r(9, 19, 23, 8)],
    ["cut to the canvas", [-5, -5, 120, 60, 2], r(0, 0, 100, 50)],
    ["outside the canvas: nothing", [120, 10, 130, 20, 1], null],
  ] as const)("covering rectangle %s", (_what, [x0, y0, x1, y1, pad], expected) => {
    expect(coveringRect(x0, y0, x1, y1, pad, 100, 50)).toEqual(expected);
  });

  it("unites and meets", () => {
    expect(unionRect(r(0, 0, 2, 2), r(5, 5, 1, 1))).toEqual(r(0, 0, 6, 6));
    expect(unionRect(null, r(5, 5, 1, 1))).toEqual(r(5, 5, 1, 1));
    expect(meetRect(r(0, 0, 10, 10), r(5, 2.5, 10, 10))).toEqual(r(5, 2.5, 5, 7.5));
    expect(meetRect(r(0, 0, 1, 1), r(1, 1, 1, 1))).toBeNull();
  });
});
