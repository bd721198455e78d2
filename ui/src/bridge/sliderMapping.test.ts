import { describe, expect, it } from "vitest";
import { positionOf, rangeFrom, relayNormalised, valueAt } from "./sliderMapping";
import { comboIndex, comboValue } from "./paramHooks";

describe("slider range", () => {
  it.each([
    ["relay range", { start: 20, end: 20000, skew: 0.3 }, { start: 20, end: 20000, skew: 0.3 }],
    ["start equals end keeps the fallback", { start: 20, end: 20, skew: 2 }, { start: 10, end: 20000, skew: 1 }],
    ["non-finite end keeps the fallback", { start: 20, end: Infinity }, { start: 10, end: 20000, skew: 1 }],
    ["bad skew becomes 1", { start: 20, end: 200, skew: -1 }, { start: 20, end: 200, skew: 1 }],
    ["no properties", undefined, { start: 10, end: 20000, skew: 1 }],
  ])("%s", (_n, props, expected) => {
    expect(rangeFrom(props, { start: 10, end: 20000 })).toEqual(expected);
  });
});

describe("slider mapping", () => {
  const hp = { start: 10, end: 20000, skew: 1 };
  const gain = { start: -24, end: 24, skew: 1 };
  it.each([
    ["log middle", hp, "log", Math.sqrt(10 * 20000), 0.5],
    ["log start", hp, "log", 10, 0],
    ["log below range clamps", hp, "log", 1, 0],
    ["log above range clamps", hp, "log", 1e6, 1],
    ["lin middle", gain, "lin", 0, 0.5],
    ["lin quarter", gain, "lin", -12, 0.25],
  ] as const)("%s", (_n, r, mapping, value, position) => {
    expect(positionOf(value, r, mapping)).toBeCloseTo(position, 10);
  });

  it("maps positions back to values, clamping outside 0..1", () => {
    expect(valueAt(0.5, hp, "log")).toBeCloseTo(Math.sqrt(200000), 8);
    expect(valueAt(-1, hp, "log")).toBe(10);
    expect(valueAt(2, gain, "lin")).toBe(24);
  });

  it("sends the skewed normalised value that the frontend library maps back to the value", () => {
    const skewed = { start: 20, end: 20000, skew: 0.25 };
    const value = 1000;
    const n = relayNormalised(value, skewed);
    expect(n).toBeCloseTo(Math.pow((1000 - 20) / (20000 - 20), 0.25), 12);
    // The library's own inverse: n^(1/skew) * (end - start) + start.
    expect(Math.pow(n, 1 / skewed.skew) * (skewed.end - skewed.start) + skewed.start).toBeCloseTo(value, 8);
    expect(relayNormalised(0, { start: -24, end: 24, skew: 1 })).toBe(0.5);
  });
});

describe("combo index", () => {
  it.each([
    [0, 5, 0],
    [0.5, 5, 2],
    [1, 5, 4],
    [1.4, 5, 4],
    [0.3, 1, 0],
  ])("value %d of %d choices is index %d", (value, count, index) => {
    expect(comboIndex(value, count)).toBe(index);
  });

  it("sends a value that reaches every choice, from the fallback count when the relay has none", () => {
    expect(comboValue(3, 5)).toBe(0.75);
    expect(comboValue(10, 11)).toBe(1);
    expect(comboIndex(comboValue(7, 11), 11)).toBe(7);
  });
});
