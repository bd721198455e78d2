import { describe, expect, it } from "vitest";
import { dbOfLinear, decimalsAgainst, fixed, signed } from "./numberText";

describe("number texts", () => {
  it.each([
    [-0.04, 1, "0.0"],
    [-0.4, 0, "0"],
    [-0.05, 1, "-0.1"],
    [0.04, 1, "0.0"],
    [-12.96, 2, "-12.96"],
  ])("%f with %i decimals reads %s", (value, decimals, want) => {
    expect(fixed(value, decimals)).toBe(want);
    expect(signed(value, decimals)).toBe(Number(want) > 0 ? `+${want}` : want);
  });

  it.each([
    // value, limit, decimals that keep it on its side
    [-0.96, -1, 2],
    [-1.04, -1, 1],
    [-0.9, -1, 1],
    [1.04, 1, 2],
    [0.996, 1, 1], // 1.0 is not over 1: it agrees with "within"
    [-0.9996, -1, 4],
    [-1, -1, 1],
  ])("%f against %f needs %i decimals", (value, limit, want) => {
    expect(decimalsAgainst(value, limit)).toBe(want);
  });

  it("decibels to the millionth a float meter carries", () => {
    expect(dbOfLinear(Math.fround(10 ** (-1 / 20)))).toBe(-1);
    expect(dbOfLinear(1)).toBe(0);
    expect(dbOfLinear(0)).toBe(-100);
    expect(dbOfLinear(Number.NaN)).toBe(-100);
  });
});
