import { describe, expect, it } from "vitest";
import { FALLBACK, parseColour, withHexAlpha } from "./colours";
import { correlationVerdict, levelPercent } from "./meters";
import { timeLabel } from "./WaveView";

describe("canvas colours", () => {
  it.each([
    ["rgb(12, 34, 56)", [12, 34, 56]],
    ["rgba(1, 2, 3, 0.5)", [1, 2, 3]],
    ["rgb(10 20 30)", [10, 20, 30]],
    ["#4FD1C5", [0x4f, 0xd1, 0xc5]],
    ["#fff", FALLBACK],
    ["hsl(1 2% 3%)", FALLBACK],
    ["", FALLBACK],
  ])("%s reads %j", (text, rgb) => {
    expect(parseColour(text)).toEqual(rgb);
  });

  it("adds a hex alpha only to six-digit colours", () => {
    expect(withHexAlpha("#4FD1C5", "e6")).toBe("#4FD1C5e6");
    expect(withHexAlpha("red", "e6")).toBe("red");
  });
});

describe("wave time labels", () => {
  it.each([
    [5, "5.0ms"],
    [9.5, "9.5ms"],
    [10, "10ms"],
    [50, "50ms"],
    [1000, "1s"],
    [1500, "1.5s"],
    [2730.67, "2.7s"],
  ])("%d ms reads %s", (ms, label) => {
    expect(timeLabel(ms)).toBe(label);
  });
});

describe("level bars and correlation", () => {
  it.each([
    [1, 100],
    [0.001, 0],
    [0.1, 66.6667],
    [2, 100],
    [0, 0],
    [-0.5, 0],
    [NaN, 0],
  ])("level %d fills %d %%", (linear, percent) => {
    expect(levelPercent(linear)).toBeCloseTo(percent, 3);
  });

  it.each([
    [-0.5, "Anti-phase - will cancel in mono"],
    [-0.3, "Wide / decorrelated"],
    [0.29, "Wide / decorrelated"],
    [0.3, "Mostly in phase"],
    [0.8, "In phase"],
  ])("correlation %d reads %s", (r, verdict) => {
    expect(correlationVerdict(r)).toBe(verdict);
  });
});
