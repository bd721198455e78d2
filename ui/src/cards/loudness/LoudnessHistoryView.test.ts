import { describe, expect, it } from "vitest";
import type { HistorySample } from "./loudnessHistory";
import { tracesCover } from "./LoudnessHistoryView";

// A plot 600 px wide for the minute (a sample every 100 ms is a pixel) and 240 px from 0 dB down
// to the floor at −48 dB.
const plot = { left: 0, right: 600, bottom: 240 };
const x = (t: number) => t / 100;
const y = (v: number) => -v * 5;
const run = (fromMs: number, toMs: number, tp = (t: number) => -10 - (t % 3)): HistorySample[] => {
  const out: HistorySample[] = [];
  for (let t = fromMs; t <= toMs; t += 100) out.push({ t, m: -20, s: -18, tp: tp(t) });
  return out;
};

describe("what the loudness traces cover as they scroll", () => {
  it.each([
    ["a full minute: from the edge, between the highest and the lowest trace", [run(100, 60_000)], { left: 0, high: 50, low: 100, fromEdge: true }],
    ["a history still filling: its start moves, so down to the floor", [run(30_000, 60_000)], { left: 300, high: 50, low: 240, fromEdge: false }],
    ["a pause inside the minute: the later run starts inside, so down to the floor", [run(100, 20_000), run(25_000, 60_000)], { left: 0, high: 50, low: 240, fromEdge: true }],
    ["a trace at the floor: down to the floor", [run(100, 60_000, () => -48)], { left: 0, high: 90, low: 240, fromEdge: true }],
  ] as [string, HistorySample[][], ReturnType<typeof tracesCover>][])("%s", (_what, runs, expected) => {
    expect(tracesCover(runs, x, y, plot, 10)).toEqual(expected);
  });

  it("covers nothing without samples", () => {
    expect(tracesCover([], x, y, plot, 10)).toBeNull();
  });
});
