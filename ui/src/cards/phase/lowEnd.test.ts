import { describe, expect, it } from "vitest";
import { normaliseExperiment } from "../../bridge/liveRecords";
import { afterResolve, afterStart, deepestBand, lowEndVerdict, outcomeText } from "./lowEnd";
import { levelMatchText } from "./phaseReadings";

const state = (over: object) => normaliseExperiment({ phase: "done", ok: true, ...over })!;

describe("low-end readings", () => {
  it.each([
    ["skips a band more than 15 dB below the loudest", [-2, -6, -4], [-30, -50, -28], 120],
    ["takes the first on ties", [-4, -4, -1], [-20, -20, -20], 40],
    ["keeps a band exactly 15 dB down", [-1, -6, -2], [-20, -35, -25], 70],
    ["needs three sums", [-2, -6], [-30, -50, -28], null],
    ["needs three levels", [-2, -6, -4], [-30, -50], null],
  ])("deepest band %s", (_, sums, levels, hz) => {
    expect(deepestBand(sums, levels)).toBe(hz);
  });

  it.each([
    [-1.5, "bad", "Cancelling: Bass and this track"],
    [-1.49, "plain", "No cancellation: the low end of this track and Bass"],
    [1.5, "good", "Adding up: the low end stacks in phase with Bass."],
  ])("a sum of %s reads %s", (sum, tone, start) => {
    const v = lowEndVerdict(sum, "Bass");
    expect(v.tone).toBe(tone);
    expect(v.text.startsWith(start)).toBe(true);
  });
});

describe("experiment replies", () => {
  it.each([
    [1, "good", "-4.0 dB → -3.0 dB: better by 1.0 dB. Flipped."],
    [0.4, "plain", "-4.0 dB → -3.6 dB: about the same. Flipped."],
    [-1, "bad", "-4.0 dB → -5.0 dB: worse by 1.0 dB. Flipped."],
  ])("a delta of %s reads %s", (delta, tone, text) => {
    const o = outcomeText(state({ before: -4, after: -4 + delta, delta, detail: "Flipped." }));
    expect(o).toEqual({ tone, text });
  });

  it("a start becomes an outcome only when the reply says ok", () => {
    expect(afterStart(state({})).kind).toBe("done");
    expect(afterStart(state({ ok: false, error: "Pick a reference first." }))).toEqual({ kind: "note", text: "Pick a reference first." });
    expect(afterStart(state({ ok: false }))).toEqual({ kind: "note", text: "That did not work." });
    expect(afterStart(null)).toEqual({ kind: "note", text: "The plug-in did not answer." });
  });

  it.each([
    [true, state({ phase: "idle", detail: "Polarity flipped on this instance." }), "Kept."],
    [false, state({ phase: "idle", detail: "Polarity put back." }), "Polarity put back."],
    [false, state({ phase: "idle" }), "Put back."],
    [true, state({ ok: false, error: "Live did not apply the change in time." }), "Live did not apply the change in time."],
    [false, state({ ok: false }), "That did not work."],
    [false, null, "The plug-in did not answer."],
  ])("resolving (keep %s) says only what the reply confirms", (keep, reply, text) => {
    expect(afterResolve(keep, reply)).toEqual({ kind: "note", text });
  });
});

describe("level-match readout", () => {
  it.each([
    [true, { refActive: true, refSource: "peer", matchGain: 0.5 }, "-6.0 dB to match reference"],
    [true, { refActive: true, refSource: "peer", matchGain: 0 }, "-80.0 dB to match reference"],
    [true, { refActive: false, refSource: "none", matchGain: 1 }, "waiting for a reference"],
    [false, { refActive: true, refSource: "snapshot", matchGain: 1 }, "needs live audio; use the loudness deltas on the snapshot panel"],
    [false, { refActive: true, refSource: "peer", matchGain: 2 }, ""],
  ] as const)("level match %s with %o", (on, r, text) => {
    expect(levelMatchText(on, r)).toBe(text);
  });
});
