import { describe, expect, it } from "vitest";
import { FALLBACK, parseColour, withHexAlpha } from "./colours";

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
