// @vitest-environment jsdom
// What plays instead of Live's audio, read from the parameters at the moment of the check, as the
// Bands card sets them.
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useComboParam, useToggleParam } from "../../bridge/paramHooks";
import { replacementNow } from "./bypassState";

function useSources() {
  return { simulate: useComboParam("simulate"), trainer: useToggleParam("trainer") };
}

describe("Bypass my chain knows what replaces Live's audio", () => {
  afterEach(() => {
    const { result } = renderHook(useSources);
    act(() => {
      result.current.simulate.setIndex(0);
      result.current.trainer.setValue(false);
    });
  });

  it.each([
    { scenario: 0, pinkNoise: false, says: "" },
    { scenario: 2, pinkNoise: false, says: 'the built-in scenario "Kick and bass cancelling"' },
    { scenario: 7, pinkNoise: true, says: 'the built-in scenario "Presence bump"' },
    { scenario: 0, pinkNoise: true, says: "the Bands card's Pink noise" },
  ])("scenario $scenario, Pink noise $pinkNoise", ({ scenario, pinkNoise, says }) => {
    const { result } = renderHook(useSources);
    act(() => {
      result.current.simulate.setIndex(scenario);
      result.current.trainer.setValue(pinkNoise);
    });
    expect(replacementNow()).toBe(says);
  });
});
