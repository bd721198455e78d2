import { describe, expect, it } from "vitest";
import { binDot, dotFloor, presetIndex, spaceTicks, yOfFrequency } from "./spaceMath";

describe("space geometry", () => {
  it.each([
    { range: [30, 20000], index: 0 },
    { range: [30.9, 19999.2], index: 0 },
    { range: [200, 5000], index: 2 },
    { range: [201.5, 5000], index: -1 },
    { range: [100, 1000], index: -1 },
  ] as { range: [number, number]; index: number }[])("marks the preset for $range", ({ range, index }) => expect(presetIndex(range)).toBe(index));

  it("puts the low end of the range at the bottom and the high end at the top", () => {
    expect(yOfFrequency(200, [200, 5000], 10, 100)).toBe(110);
    expect(yOfFrequency(5000, [200, 5000], 10, 100)).toBeCloseTo(10, 9);
    expect(yOfFrequency(1000, [200, 5000], 10, 100)).toBeCloseTo(110 - (100 * Math.log(5)) / Math.log(25), 9);
  });

  it("keeps grid lines at least the gap apart, labelled in the k form", () => {
    const y = (hz: number) => yOfFrequency(hz, [30, 20000], 0, 200);
    const ticks = spaceTicks([30, 20000], y, 18);
    expect(ticks[0].label).toBe("30");
    for (let i = 1; i < ticks.length; i++) expect(ticks[i - 1].y - ticks[i].y).toBeGreaterThanOrEqual(18);
    expect(ticks.map((t) => t.label)).toEqual(["30", "75", "150", "350", "750", "1.5k", "3k", "7.5k", "15k"]);
    expect(spaceTicks([2000, 20000], y, 0).map((t) => t.label)).toEqual(["2k", "3k", "5k", "7.5k", "10k", "15k", "20k"]);
  });

  it("draws bins down to 55 dB under the tilted peak, placed by amplitude pan", () => {
    // Bins at 1 kHz apart; the loudest tilted bin is 10 kHz at −20 dB (+10 dB tilt).
    const l = Array.from({ length: 21 }, (_, k) => (k === 10 ? -20 : -70));
    const r = l.slice();
    const floor = dotFloor(l, r, 1000)!;
    expect(floor).toBeCloseTo(-65, 9);
    const loud = binDot(-20, -300, 10000, 1000, floor, 100)!;
    expect(loud.pan).toBeCloseTo(-1, 9);
    // b = 1; density 100 × 1000 / (10000 ln 2) = 14.4 → 1.
    expect(loud.side).toBeCloseTo(4.5, 9);
    expect(loud.alpha).toBeCloseTo(0.7, 9);
    expect(binDot(-70, -70, 1000, 1000, floor, 100)).toBeNull(); // −70 dB at 1 kHz is under −65
    expect(binDot(-100, -100, 20000, 1000, -200, 100)).toBeNull(); // under −96 dB
    expect(binDot(NaN, NaN, 1000, 1000, floor, 100)).toBeNull();
    expect(dotFloor([-300, NaN], [-300, NaN], 1000)).toBeNull();
  });
});
