import { describe, expect, it } from "vitest";
import { boxesOverlap, placeLabels, type LabelWanted } from "./labelPlacement";

const bounds = { x: 0, y: 0, w: 300, h: 200 };
const label = (cx: number, cy: number, w = 60, h = 11): LabelWanted => ({ cx, cy, w, h });

describe("label placement", () => {
  it.each([
    { what: "two cells on top of each other, as at 30–60 Hz in a short plot", wanted: [label(100, 190), label(100, 186)] },
    { what: "three labels at one place", wanted: [label(150, 100), label(150, 100), label(150, 100)] },
    { what: "neighbouring columns with wide labels", wanted: [label(40, 150, 90), label(80, 150, 90), label(120, 152, 90)] },
    { what: "a label past the edge", wanted: [label(-20, 5), label(320, 195)] },
  ])("$what: no two boxes overlap and all stay inside", ({ wanted }) => {
    const placed = placeLabels(wanted, bounds);
    const shown = placed.filter((b) => b !== null);
    expect(shown.length).toBeGreaterThan(0);
    for (const [i, a] of shown.entries()) {
      expect(a.x).toBeGreaterThanOrEqual(bounds.x);
      expect(a.y).toBeGreaterThanOrEqual(bounds.y);
      expect(a.x + a.w).toBeLessThanOrEqual(bounds.x + bounds.w);
      expect(a.y + a.h).toBeLessThanOrEqual(bounds.y + bounds.h);
      for (const b of shown.slice(i + 1)) expect(boxesOverlap(a, b)).toBe(false);
    }
  });

  it("keeps a label where it belongs when it is free, and moves the later one a line away", () => {
    const [first, second] = placeLabels([label(100, 100), label(100, 100)], bounds);
    expect(first).toEqual({ x: 70, y: 94.5, w: 60, h: 11 });
    expect(second).toEqual({ x: 70, y: 83.5, w: 60, h: 11 });
  });

  it("leaves out a label with no free place", () => {
    const tight = { x: 0, y: 0, w: 60, h: 11 };
    expect(placeLabels([label(30, 5.5), label(30, 5.5)], tight)).toEqual([{ x: 0, y: 0, w: 60, h: 11 }, null]);
  });
});
