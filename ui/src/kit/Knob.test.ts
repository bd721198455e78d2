import { describe, expect, it } from "vitest";
import { arcPath, knobKeyStep } from "./Knob";
import { signed } from "./numberText";

describe("knob", () => {
  it.each([
    ["ArrowUp", false, 0.5, 0.51],
    ["ArrowRight", true, 0.5, 0.501],
    ["ArrowLeft", false, 0.005, 0],
    ["PageUp", false, 0.95, 1],
    ["PageDown", false, 0.5, 0.4],
    ["Home", false, 0.5, 0],
    ["End", false, 0.5, 1],
    ["Delete", false, 0.9, 0.375],
    ["Backspace", false, 0.9, 0.375],
    ["Enter", false, 0.5, null],
  ])("%s (shift %s) from %s goes to %s", (key, shift, from, to) => {
    const got = knobKeyStep(key, shift, from, 0.375);
    if (to === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(to, 10);
  });

  it("Delete does nothing without a default", () => {
    expect(knobKeyStep("Delete", false, 0.9, undefined)).toBeNull();
  });

  it("arcs take the large form past 180° and vanish below 0.01°", () => {
    expect(arcPath(23, 18, -135, 135)).toMatch(/ A 18 18 0 1 1 /);
    expect(arcPath(23, 18, 0, 90)).toMatch(/ A 18 18 0 0 1 /);
    expect(arcPath(23, 18, 0, 0.005)).toBeNull();
    // From the top: the start point sits straight above the centre.
    expect(arcPath(23, 18, 0, 90)!.startsWith("M 23.000 5.000")).toBe(true);
  });

  it.each([
    [1.5, "+1.5"],
    [-0.04, "0.0"],
    [-0, "0.0"],
    [-2.25, "-2.3"],
  ])("signed(%s) reads %s", (v, text) => {
    expect(signed(v)).toBe(text);
  });
});
