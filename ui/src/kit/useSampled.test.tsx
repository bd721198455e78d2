// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { BACKGROUND_READ_MS, frameGapMs, READOUT_INTERVAL_MS } from "../bridge/drawDemand";
import { ObservableStore } from "../bridge/store";
import { useSampled } from "./useSampled";

afterEach(cleanup);

it("text that samples a store marks it while it is on the page", () => {
  const store = new ObservableStore<unknown>(0);
  function Readout() {
    return <span>{useSampled(store, () => String(store.get()), (v) => v)}</span>;
  }
  const shown = render(<Readout />);
  expect(frameGapMs(store)).toBe(READOUT_INTERVAL_MS);
  shown.unmount();
  expect(frameGapMs(store)).toBe(BACKGROUND_READ_MS);
});
