import { describe, expect, it } from "vitest";
import type { SnapshotEntry } from "../../bridge/frames";
import { envelopeRows, matchAdvice, matchRows } from "./referenceRows";

const entry = (over: Partial<SnapshotEntry>): SnapshotEntry => ({ name: "R", created: "", lufsI: -14, lufsS: -13, lra: 6, truePeak: 0.5, corr: 0, rms: 0, peak: 0, source: "", ...over });

describe("snapshot match", () => {
  it("reads each row against the snapshot, marking what is 1 dB or more off", () => {
    const rows = matchRows({ lufsI: -16.04, lufsS: -13.5, lra: 5.4, maxTruePeak: 1 }, entry({}));
    expect(rows.map((r) => [r.label, r.now, r.snapshot, r.toMatch, r.off])).toEqual([
      ["Integrated", "-16.0", "-14.0", "+2.0 dB", true],
      ["Short-term", "-13.5", "-13.0", "+0.5 dB", false],
      ["Range", "5.4", "6.0", "+0.6 LU", false],
      ["True peak", "0.0", "-6.0", "-6.0 dB", true],
    ]);
    expect(matchRows({ lufsI: -100, lufsS: -100, lra: 0, maxTruePeak: 0 }, entry({}))[0]).toMatchObject({ now: "–", toMatch: "–", off: false });
  });

  it("writes differences that round to nothing as 0.0, never -0.0", () => {
    const rows = matchRows({ lufsI: -13.96, lufsS: -13.04, lra: 6.03, maxTruePeak: 10 ** (-6.04 / 20) }, entry({}));
    expect(rows.map((r) => r.toMatch)).toEqual(["0.0 dB", "0.0 dB", "0.0 LU", "0.0 dB"]);
  });

  it.each([
    [-100, -13, "Play the track to compare loudness with the snapshot."],
    [-13.4, -13, "Loudness matches the snapshot. Now compare the spectrum: the Ref trace is the target."],
    [-16, -13, "Bring this track up about 3.0 dB to sit where the snapshot did, then compare the shape."],
    [-10.5, -13, "This track is about 2.5 dB louder than the snapshot. Turn it down before judging tone."],
  ])("now %d against %d", (now, snapshot, advice) => {
    expect(matchAdvice(now, snapshot)).toBe(advice);
  });

  // The short-term rows agree in each case; the advice must not call a snapshot matched while
  // the rows above it mark other readings off.
  const db = (x: number) => 10 ** (x / 20);
  it.each([
    [
      "the rows after a reset on another scene",
      { lufsI: -17.5, lufsS: -14.9, lra: 0, maxTruePeak: db(-9.2) },
      { lufsI: -14.8, lufsS: -14.6, lra: 9.3, truePeak: db(1.0) },
      ["+2.7 dB", "+0.3 dB", "+9.3 LU", "+10.2 dB"],
      "Short-term loudness matches the snapshot, but the integrated loudness, loudness range and true peak do not: see the to match column.",
    ],
    [
      "only the true peak off",
      { lufsI: -14.2, lufsS: -13.2, lra: 5.6, maxTruePeak: db(-3) },
      { lufsI: -14, lufsS: -13, lra: 6, truePeak: db(-1.5) },
      ["+0.2 dB", "+0.2 dB", "+0.4 LU", "+1.5 dB"],
      "Short-term loudness matches the snapshot, but the true peak does not: see the to match column.",
    ],
    [
      "every row within 1",
      { lufsI: -14.4, lufsS: -13.4, lra: 5.2, maxTruePeak: db(-6.5) },
      { lufsI: -14, lufsS: -13, lra: 6, truePeak: db(-6) },
      ["+0.4 dB", "+0.4 dB", "+0.8 LU", "+0.5 dB"],
      "Loudness matches the snapshot. Now compare the spectrum: the Ref trace is the target.",
    ],
    [
      "a level difference says how far, whatever else is off",
      { lufsI: -20, lufsS: -16, lra: 1, maxTruePeak: db(-9) },
      { lufsI: -14, lufsS: -13, lra: 6, truePeak: db(-1) },
      ["+6.0 dB", "+3.0 dB", "+5.0 LU", "+8.0 dB"],
      "Bring this track up about 3.0 dB to sit where the snapshot did, then compare the shape.",
    ],
  ])("advice agrees with the rows: %s", (_, now, snapshot, toMatch, advice) => {
    const rows = matchRows(now, entry(snapshot));
    expect(rows.map((r) => r.toMatch)).toEqual(toMatch);
    expect(matchAdvice(now.lufsS, snapshot.lufsS, rows)).toBe(advice);
  });
});

describe("reference envelope", () => {
  it("says how far outside the references' range each reading is", () => {
    const refs = [entry({ lufsI: -14, lufsS: -12, lra: 5, truePeak: 0.5 }), entry({ lufsI: -10, lufsS: -100, lra: 8, truePeak: 0.9 })];
    const rows = envelopeRows({ lufsI: -9, lufsS: -15, lra: 6, maxTruePeak: 0 }, refs);
    expect(rows.map((r) => [r.label, r.range, r.verdict, r.off])).toEqual([
      ["Integrated", "-14.0 to -10.0", "+1.0 LU over", true],
      ["Short-term", "-12.0 to -12.0", "-3.0 LU under", true],
      ["Range", "5.0 to 8.0", "inside", false],
      ["True peak", "-6.0 to -0.9", "–", false],
    ]);
  });
});
