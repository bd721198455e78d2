// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { drawFrom } from "../../bridge/drawDemand";
import { metersPart } from "../../bridge/events";
import { metersStore } from "../../bridge/stores";
import { WaveView } from "./WaveView";

afterEach(cleanup);

// The displays follow their canvas's size, which this document never changes.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

// The meters frames carry the wave only while a shown wave display draws it.
describe("which part of the meters frames the page asks for", () => {
  it.each([
    ["nothing shown draws the meters", false, null, "lean"],
    ["another display draws them (the goniometer)", true, null, "nowave"],
    ["the wave is shown", false, { hold: false }, "whole"],
    ["the wave is shown beside the goniometer", true, { hold: false }, "whole"],
    ["the wave is held, the goniometer shown", true, { hold: true }, "nowave"],
    ["the wave is held alone", false, { hold: true }, "lean"],
  ] as const)("%s", (_label, otherDisplay, wave, part) => {
    const unmark = otherDisplay ? drawFrom(metersStore) : () => {};
    const shown = wave ? render(<WaveView view="lr" zoom={1} hold={wave.hold} />) : null;
    expect(metersPart()).toBe(part);
    shown?.unmount();
    unmark();
    expect(metersPart()).toBe("lean");
  });

  it("follows Hold as it is switched on and off", () => {
    const unmark = drawFrom(metersStore);
    const shown = render(<WaveView view="lr" zoom={1} hold={false} />);
    const parts = [metersPart()];
    shown.rerender(<WaveView view="lr" zoom={1} hold={true} />);
    parts.push(metersPart());
    shown.rerender(<WaveView view="lr" zoom={1} hold={false} />);
    parts.push(metersPart());
    shown.unmount();
    unmark();
    expect(parts).toEqual(["whole", "nowave", "whole"]);
  });
});
