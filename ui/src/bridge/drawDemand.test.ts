import { describe, expect, it } from "vitest";
import { BACKGROUND_READ_MS, drawFrom, frameGapMs, READOUT_INTERVAL_MS, sampleFrom } from "./drawDemand";
import { ObservableStore } from "./store";

describe("how often a store's frames are wanted", () => {
  it.each([
    ["nothing shown reads it", false, false, BACKGROUND_READ_MS],
    ["shown text samples it", false, true, READOUT_INTERVAL_MS],
    ["a shown canvas draws it", true, false, 0],
    ["both", true, true, 0],
  ])("%s", (_label, drawn, sampled, gap) => {
    const store = new ObservableStore<unknown>(0);
    const marks = [...(drawn ? [drawFrom(store)] : []), ...(sampled ? [sampleFrom(store)] : [])];
    expect(frameGapMs(store)).toBe(gap);
    for (const unmark of marks) unmark();
    expect(frameGapMs(store)).toBe(BACKGROUND_READ_MS);
  });

  it("counts each reader once, however often it lets go", () => {
    const store = new ObservableStore<unknown>(0);
    const first = sampleFrom(store);
    const second = sampleFrom(store);
    first();
    first();
    expect(frameGapMs(store)).toBe(READOUT_INTERVAL_MS);
    second();
    expect(frameGapMs(store)).toBe(BACKGROUND_READ_MS);
  });
});
