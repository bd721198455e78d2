import { describe, expect, it } from "vitest";
import { timeLabel } from "./WaveView";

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
