import { describe, expect, it } from "vitest";
import { correlationVerdict, levelPercent } from "./meters";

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
