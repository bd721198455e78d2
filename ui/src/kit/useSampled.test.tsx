// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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

describe("when sampled text changes", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] }));
  afterEach(() => vi.useRealTimers());

  // Each case: the times (ms) at which the store changes, and the times at which the text must
  // show the store's value of that moment.
  const cases: { name: string; changes: number[]; shown: number[] }[] = [
    {
      // Frames every 100 ms: the text follows the first frame at least an interval after the last,
      // so it changes in the same repaint as what draws that frame, never between frames.
      name: "a steady stream of changes",
      changes: [100, 200, 300, 400, 500, 600, 700, 800, 900],
      shown: [300, 600, 900],
    },
    {
      name: "a change after a quiet spell shows at once",
      changes: [1000],
      shown: [1000],
    },
    {
      // No frame follows the last change: a timer shows it after two intervals at most.
      name: "the last change of a burst",
      changes: [100, 200, 300, 350],
      shown: [300, 300 + 2 * READOUT_INTERVAL_MS],
    },
  ];

  it.each(cases)("$name", async ({ changes, shown }) => {
    const store = new ObservableStore<string>("");
    const seen: { at: number; text: string }[] = [];
    function Readout() {
      const text = useSampled(store, () => store.get(), (v) => v);
      useEffect(() => {
        if (text) seen.push({ at: Math.round(performance.now()), text });
      }, [text]);
      return <span>{text}</span>;
    }
    render(<Readout />);
    const end = Math.max(...changes) + 3 * READOUT_INTERVAL_MS;
    // Values carry accents, CJK, an emoji and right-to-left text, as the readouts' units can.
    const labels = ["−14,2 LUFS", "響き", "🎚", "שמע"];
    for (let t = 1; t <= end; t++) {
      await act(async () => {
        vi.advanceTimersByTime(1);
        if (changes.includes(t)) store.set(`${labels[t % labels.length]} @${t}`);
      });
    }
    expect(seen.map((s) => s.at)).toEqual(shown);
    // What shows is always the latest change at that moment.
    for (const s of seen) expect(s.text.endsWith(`@${Math.max(...changes.filter((c) => c <= s.at))}`)).toBe(true);
  });
});
