// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultMetersFrame } from "../../bridge/frames";
import { LowEndPanel } from "./LowEndPanel";
import { CorrelationMeter } from "./meters";
import { refCorrInactiveText, refSilent } from "./phaseReadings";

afterEach(cleanup);

describe("correlation readouts", () => {
  it.each([
    [-0.004, "0.00"],
    [0.004, "0.00"],
    [0, "0.00"],
    [0.1, "+0.10"],
    [-0.5, "-0.50"],
    [1.7, "+1.00"],
  ])("%s reads %s", (value, text) => {
    const { container } = render(<CorrelationMeter value={value} label="L ↔ R" />);
    expect(container.querySelector(".corr__value")?.textContent).toBe(text);
  });
});

describe("a silent reference", () => {
  const reference = { refActive: true, refSource: "peer" as const, refPeer: "Bassé 低音 🎸", refCorr: 0, refLowCorr: 0, refLowSum: 0 };
  it.each([
    ["a silent peer", { ...reference, refRms: 0 }, true, "the reference is silent, so there is no phase to read"],
    ["a peer at the silence line", { ...reference, refRms: 1e-5 }, true, "the reference is silent, so there is no phase to read"],
    ["a quiet peer just over it", { ...reference, refRms: 2e-5 }, false, "pick a track to compare, or connect a sidechain"],
    ["no reference", { ...reference, refActive: false, refRms: 0 }, false, "pick a track to compare, or connect a sidechain"],
    ["a snapshot, whose level is its own", { ...reference, refSource: "snapshot" as const, refRms: 0 }, false, "a snapshot has no audio, so no phase reading"],
  ])("%s", (_what, r, silent, text) => {
    expect(refSilent(r)).toBe(silent);
    expect(refCorrInactiveText(r)).toBe(text);
  });

  it.each([
    ["a named peer", "Bassé 低音 🎸", "peer", "Bassé 低音 🎸 is silent: there is no low end to compare, so nothing can be said about cancellation."],
    ["the side-chain", "", "sidechain", "The reference is silent: there is no low end to compare, so nothing can be said about cancellation."],
  ])("the low-end panel says so for %s, not that it adds like independent sounds", (_what, peer, source, verdict) => {
    const meters = { ...defaultMetersFrame(), ...reference, refPeer: peer, refSource: source as "peer" | "sidechain", refRms: 0 };
    const never = () => new Promise<null>(() => {});
    const { container } = render(
      <LowEndPanel meters={meters} live={{ connected: false, instanceName: "" }} experiment={never} resolve={never} status={never} trace={() => {}} />,
    );
    expect(container.querySelector(".low-end__verdict")?.textContent).toBe(verdict);
    expect(container.querySelector(".low-end__value")?.textContent).toBe("--");
    expect(container.querySelector(".corr__verdict")?.textContent).toBe("the reference is silent, so there is no phase to read");
    expect(container.textContent).not.toContain("decorrelated");
    expect(container.querySelector('[aria-label="Try a fix"]')).toBeNull();
  });
});
