import { describe, expect, it } from "vitest";
import type { EqAuditTrack, RoutingTrack } from "../../bridge/liveRecords";
import { eqAuditOf, highPassText, landscapeOf, leadText, listText, rangeText, returnNoEqText, returnsAdvice, zoneCut, zoneRangeText } from "./depthLogic";
import { filterTypeIndex } from "./liveOps";

const track = (name: string, sends: number[], extra: Partial<RoutingTrack> = {}): RoutingTrack => ({
  index: 0,
  kind: "track",
  name,
  colour: "#888",
  muted: false,
  sends: sends.map((value, index) => ({ index, name: `Return ${index}`, value })),
  devices: [],
  ...extra,
});
const ret = (index: number, name: string, kind: "reverb" | "delay", sends: number[] = []): RoutingTrack =>
  track(name, sends, { index, kind: "return", devices: [{ index: 0, name, className: "", kind }] });

describe("landscape", () => {
  it("judges dry delays by their feeds and users, and sends at 0.05 as none", () => {
    const l = landscapeOf({
      tracks: [track("Vox", [0.2, 0.3, 0]), track("Gtr", [0.05, 0.05, 0.05]), track("Keys", [0, 0, 0.5])],
      returns: [ret(0, "Hall", "reverb"), ret(1, "Echo", "delay", [0.3, 0]), ret(2, "Slap", "delay"), ret(3, "Tape", "delay")],
      master: null,
    });
    expect(l.returns.map((r) => [r.name, r.users, r.feeds])).toEqual([
      ["Hall", ["Vox"], []],
      ["Echo", ["Vox"], ["Hall"]],
      ["Slap", ["Keys"], []],
      ["Tape", [], []],
    ]);
    expect(l.dryDelays).toEqual(["Slap"]);
    expect(l.unsent).toEqual(["Gtr"]);
  });
});

describe("EQ audit", () => {
  const eqTrack = (name: string, hz: number | null): EqAuditTrack => ({
    index: 0,
    kind: "track",
    name,
    devices: [],
    eqs: hz === null ? [] : [{ index: 0, name: "EQ Eight", active: true, bands: [{ band: 1, on: true, type: "Low Cut 12", hz, gain: 0 }] }],
  });
  const set = (cut: number, of: number) => ({
    tracks: Array.from({ length: of }, (_, i) => eqTrack(`T${i + 1}`, i < cut ? 80 : null)),
    returns: [],
  });
  const most = "That is most of the set";

  it.each([
    [6, 10, true],
    [5, 10, false],
    [2, 3, false],
    [3, 3, true],
  ])("%i of %i tracks with a high-pass: most of the set is %s", (cut, of, said) => {
    expect(highPassText(eqAuditOf(set(cut, of))).includes(most)).toBe(said);
  });

  it("ignores bands switched off and EQs switched off", () => {
    const off: EqAuditTrack = { ...eqTrack("Kick", 50), eqs: [{ index: 0, name: "EQ Eight", active: false, bands: [{ band: 1, on: true, type: "Low Cut 48", hz: 50, gain: 0 }] }] };
    expect(highPassText(eqAuditOf({ tracks: [off], returns: [] }))).toBe(
      "No high-pass filters on the tracks. Good: cut the low end where you can hear it, not where it looks messy.",
    );
  });
});

describe("EQs on a return that the audit does not read", () => {
  const device = (index: number, name: string, className: string, kind: "reverb" | "delay" | "" = "") => ({ index, name, className, kind });
  const reverbReturn = (name: string, extra: ReturnType<typeof device>[], eqs: EqAuditTrack["eqs"] = []): EqAuditTrack => ({
    index: 0,
    kind: "return",
    name,
    devices: [device(0, "Reverb", "Reverb", "reverb"), ...extra],
    eqs,
  });
  const eight = { index: 1, name: "EQ Eight", active: true, bands: [{ band: 8, on: true, type: "High Cut 12", hz: 6000, gain: 0 }] };
  const noEq = "Reverb picks up everything: the mud, the boxiness, the sibilance, then spreads it across the mix. An EQ on the return fixes the space itself.";
  it.each([
    ["an EQ Three", reverbReturn("A-Reverb", [device(1, "EQ Three", "FilterEQ3")]), { text: "EQ Three on the return, not checked: only an EQ Eight's cuts are read here", bad: false }, null],
    ["a renamed Channel EQ", reverbReturn("Salle 大厅 🎛️", [device(1, "Tône", "ChannelEq")]), { text: "Tône on the return, not checked: only an EQ Eight's cuts are read here", bad: false }, null],
    ["a plug-in EQ", reverbReturn("B-Delay", [device(1, "Pro-Q 3", "PluginDevice")]), { text: "Pro-Q 3 on the return, not checked: only an EQ Eight's cuts are read here", bad: false }, null],
    ["nothing but the reverb", reverbReturn("A-Reverb", [device(1, "Utility", "StereoGain")]), { text: "no EQ on the return", bad: true }, noEq],
  ])("a return with %s", (_what, r, line, advice) => {
    const audit = eqAuditOf({ tracks: [], returns: [r] });
    expect(returnNoEqText(audit.returns[0])).toEqual(line);
    expect(returnsAdvice(audit)?.text ?? null).toBe(advice);
  });

  it("an EQ Eight the audit reads is not named again as another EQ", () => {
    const audit = eqAuditOf({ tracks: [], returns: [reverbReturn("A-Reverb", [device(1, "EQ Eight", "Eq8")], [eight])] });
    expect(audit.returns[0]).toMatchObject({ hasEq: true, otherEqs: [], highCutHz: 6000 });
  });
});

describe("filter types of a new EQ Eight", () => {
  const types = ["Low Cut 48", "Low Cut 12", "Low Shelf", "Bell", "Notch", "High Shelf", "High Cut 12", "High Cut 48"];
  it.each([
    ["the 12 dB/oct low cut before the 48", types, [/low cut 12/i, /12 ?db.*low/i, /low ?cut/i], 1, 1],
    ["another naming of the 12 dB cut", ["48dB Low", "12dB Low", "Bell"], [/low cut 12/i, /12 ?db.*low/i, /low ?cut/i], 1, 1],
    ["no bell among the items", ["Low Cut", "Shelf"], [/bell/i], 3, 3],
    ["no items at all", undefined, [/bell/i], 3, 3],
  ])("%s", (_, items, names, fallback, want) => {
    expect(filterTypeIndex(items, names, fallback)).toBe(want);
  });
});

describe("texts", () => {
  it.each([
    [["320 Hz"], "320 Hz"],
    [["320 Hz", "1200 Hz", "80 Hz"], "0.1 to 1.2 kHz"],
    [["12.5 dB crest", "9.25 dB crest"], "9.3 to 12.5 dB crest"],
    [["40%", "60%"], "40 to 60 %"],
    // Frequencies in both units: compared in hertz, written in the larger one's unit.
    [["850 Hz", "1.2 kHz"], "0.9 to 1.2 kHz"],
    [["1.2 kHz", "850 Hz"], "0.9 to 1.2 kHz"],
    [["2.4 kHz", "12.0 kHz", "980 Hz"], "1.0 to 12 kHz"],
    [["310 Hz", "980 Hz"], "310 to 980 Hz"],
    [["-4 dB >6k", "-12 dB >6k"], "-12 to -4 dB >6k"],
  ])("range of %j", (values, want) => {
    expect(rangeText(values)).toBe(want);
  });

  it.each([
    [{ mainDb: -20, refDb: -21.2 }, "level"],
    [{ mainDb: -20, refDb: -25 }, "main +5 dB"],
    [{ mainDb: -27, refDb: -20 }, "ref +7 dB"],
  ])("lead of %j", (z, want) => {
    expect(leadText(z)).toBe(want);
  });

  it("zone ranges and the cut that spans them", () => {
    expect(zoneRangeText({ lo: 250, hi: 500 })).toBe("250 Hz–500 Hz");
    expect(zoneRangeText({ lo: 2000, hi: 6000 })).toBe("2.0 kHz–6.0 kHz");
    const c = zoneCut({ lo: 2000, hi: 6000 });
    expect([c.hz.toFixed(1), c.q.toFixed(3)]).toEqual(["3464.1", "0.866"]);
    expect(zoneCut({ lo: 20, hi: 60 }).q).toBeCloseTo(0.866, 3);
    expect(zoneCut({ lo: 1000, hi: 1010 }).q).toBe(20);
  });

  it("lists at most four names and counts the rest", () => {
    expect(listText(["A", "B"])).toBe("A and B");
    expect(listText(["A", "B", "C", "D", "E", "F"])).toBe("A, B, C, D, and 2 more");
  });
});
