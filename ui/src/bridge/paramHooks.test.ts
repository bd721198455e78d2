// @vitest-environment jsdom
// The list hooks read the same stores as the one-parameter hooks: a change made through any of
// them shows in all, and a parameter's object stays the same while its own value does not change.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useAllParams, useComboParam, useSliderParam, useToggleParam, useToggleParams } from "./paramHooks";
import { COMBO_IDS, SLIDER_IDS, TOGGLE_IDS } from "./params";

const [first, second] = TOGGLE_IDS;
const PAIR = [first, second];

function useEveryReader() {
  return {
    all: useAllParams(),
    pair: useToggleParams(PAIR),
    one: useToggleParam(second),
    slider: useSliderParam(SLIDER_IDS[0]),
    combo: useComboParam(COMBO_IDS[0]),
  };
}

describe("parameter hooks over lists", () => {
  it("show a toggle's change in every reader and keep the other parameters' objects", () => {
    const { result } = renderHook(useEveryReader);
    const before = result.current;
    const start = before.pair[1].value;

    act(() => before.pair[1].setValue(!start));

    const after = result.current;
    expect(after.pair[1].value).toBe(!start);
    expect(after.one.value).toBe(!start);
    expect(after.all.toggles[second].value).toBe(!start);
    expect(after.pair[0]).toBe(before.pair[0]);
    expect(after.all.toggles[first]).toBe(before.all.toggles[first]);
    expect(after.all.sliders[SLIDER_IDS[0]]).toBe(before.slider);
    expect(after.all.combos[COMBO_IDS[0]]).toBe(before.combo);
    expect(after.pair[1].setValue).toBe(before.pair[1].setValue);

    act(() => after.all.toggles[second].setValue(start));
    expect(result.current.pair[1].value).toBe(start);
  });

  it("show a slider's and a combo's change through the root's record", () => {
    const { result } = renderHook(useEveryReader);
    const slider = result.current.all.sliders[SLIDER_IDS[0]];
    const combo = result.current.all.combos[COMBO_IDS[0]];
    const lastChoice = combo.choices.length - 1;

    act(() => slider.setNorm(1));
    act(() => combo.setIndex(lastChoice));

    expect(result.current.slider.norm).toBeCloseTo(1);
    expect(result.current.all.sliders[SLIDER_IDS[0]]).toBe(result.current.slider);
    expect(result.current.combo.index).toBe(lastChoice);
    expect(result.current.all.combos[COMBO_IDS[0]]).toBe(result.current.combo);
  });
});
