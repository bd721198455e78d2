import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultMetersFrame } from "../../bridge/frames";
import {
  chosenTarget,
  groupedInteger,
  lufsText,
  signedText,
  statCells,
  targetBox,
  targetVerdict,
  TARGETS,
  tolerance,
  type ChosenTarget,
  type Readings,
} from "./loudnessMath";

const lin = (db: number) => 10 ** (db / 20);
const target = (id: string) => chosenTarget(id) as ChosenTarget;
const readings = (over: Partial<Readings> = {}): Readings => ({ ...defaultMetersFrame(), ...over });
const cell = (r: Readings, label: string, offset = 0, t: ChosenTarget | null = null) => statCells(r, offset, t).find((c) => c.label === label)!;

describe("the verdict against each delivery target", () => {
  const chosen = TARGETS.filter((t) => t.lufs !== null) as ChosenTarget[];

  it("only No target is unchosen, and only the ±2 note widens the tolerance", () => {
    expect(chosenTarget("none")).toBeNull();
    expect(chosen.map((t) => [t.id, tolerance(t)]).filter(([, tol]) => tol !== 1)).toEqual([["atsc", 2]]);
  });

  describe.each(chosen)("$label", (t) => {
    const tol = tolerance(t);
    it.each([
      [0, "on target"],
      [tol, "on target"],
      [-tol, "on target"],
      // Judged on the reading itself, as the alerts judge it; the excess shows the hundredths
      // that put it over the tolerance.
      [tol + 0.04, `${tol}.04 LU too loud`],
      [-(tol + 0.04), `${tol}.04 LU too quiet`],
      [tol + 0.1, `${(tol + 0.1).toFixed(1)} LU too loud`],
      [-(tol + 0.1), `${(tol + 0.1).toFixed(1)} LU too quiet`],
    ])("integrated at target %+f LU: %s", (offset, status) => {
      const v = targetVerdict(t, { lufsI: Math.fround(t.lufs + offset), maxTruePeak: 0 });
      expect(v).toMatchObject({ status, good: status === "on target" });
    });

    it.each([
      [0, ""],
      [-0.3, ""],
      [0.04, " · true peak over by 0.04 dB"],
      [0.1, " · true peak over by 0.1 dB"],
      [1.56, " · true peak over by 1.6 dB"],
    ])("true peak at the ceiling %+f dB", (offset, tail) => {
      const v = targetVerdict(t, { lufsI: t.lufs, maxTruePeak: Math.fround(lin(t.tp + offset)) });
      expect(v.status).toBe(`on target${tail}`);
      expect(v.good).toBe(tail === "");
      expect(cell(readings({ lufsI: t.lufs, maxTruePeak: Math.fround(lin(t.tp + offset)) }), "True peak", 0, t).hot).toBe(
        tail !== "" || t.tp + offset > -1,
      );
    });
  });

  it.each([
    ["spotify", -13.2, "on target"],
    ["ebu", -13.2, "9.8 LU too loud"],
    ["atsc", -22.1, "on target"],
    ["atsc", -26.0, "on target"],
    ["atsc", -26.2, "2.2 LU too quiet"],
    ["club", -100, "measuring…"],
  ])("%s with integrated %f reads %s", (id, lufsI, status) => {
    expect(targetVerdict(target(id), { lufsI, maxTruePeak: 0 }).status).toBe(status);
  });

  it("the target box and the integrated cell carry the verdict", () => {
    const r = readings({ lufsI: -11.5, maxTruePeak: lin(-0.5) });
    expect(targetBox(target("ebu"), r)).toEqual({
      label: "EBU R128",
      line: "-23 LUFS · -1 dBTP · ±1 LU",
      status: "11.5 LU too loud · true peak over by 0.5 dB",
      good: false,
    });
    expect(targetBox(null, r)).toBeNull();
    expect(cell(r, "Integrated", 0, target("ebu"))).toMatchObject({ unit: "LUFS · +11.5 vs target", hot: true });
    expect(cell(readings({ lufsI: -14 }), "Integrated", 0, target("spotify"))).toMatchObject({ unit: "LUFS · +0.0 vs target", hot: false });
    expect(cell(r, "Integrated")).toMatchObject({ unit: "LUFS", hot: false });
  });
});

describe("the readings grid", () => {
  it("without a true peak, headroom reads - and PLR --", () => {
    const r = readings({ lufsI: -14, lufsS: -13, truePeakL: 0, truePeakR: 0, maxTruePeak: 0 });
    expect(cell(r, "True peak")).toMatchObject({ value: "-inf / -inf", unit: "dBTP · max -inf · -", hot: false });
    expect(cell(r, "PLR / PSR").value).toBe("-- / --");
  });

  it("PLR from the highest true peak, PSR from the higher current one", () => {
    const r = readings({ lufsI: -10, lufsS: -9, truePeakL: lin(-3), truePeakR: lin(-2), maxTruePeak: lin(-0.5) });
    expect(cell(r, "PLR / PSR").value).toBe("9.5 / 7.0");
    expect(cell(r, "True peak")).toMatchObject({ value: "-3.0 / -2.0", unit: "dBTP · max -0.5 · 0.5 dB headroom", hot: true });
    expect(cell(readings({ maxTruePeak: lin(-1.2), truePeakL: lin(-1.2) }), "True peak").hot).toBe(false);
  });

  it("momentary and short-term with their maxima, range with one decimal", () => {
    const r = readings({ lufsM: -12.34, maxM: -8.06, lufsS: -100, maxS: -99, lra: 6.25 });
    expect(cell(r, "Momentary")).toMatchObject({ value: "-12.3", unit: "LUFS · max -8.1" });
    expect(cell(r, "Short-term")).toMatchObject({ value: "-inf", unit: "LUFS · max -inf" });
    expect(cell(r, "Range")).toMatchObject({ value: "6.3", unit: "LU (LRA)" });
  });

  it.each([
    [0, "dBFS", "-20.0 / -6.0"],
    [20, "K-20", "+0.0 / +14.0"],
    [14, "K-14", "-6.0 / +8.0"],
  ])("RMS on the scale with offset %i", (offset, unit, value) => {
    expect(cell(readings({ rmsL: 0.1, rmsR: lin(-6) }), "RMS L / R", offset)).toMatchObject({ value, unit });
  });

  it("silence reads -inf on a K-scale too", () => {
    expect(cell(readings({ rmsL: 0, rmsR: 0 }), "RMS L / R", 20).value).toBe("-inf / -inf");
  });

  it.each([
    [0, "0", false],
    [7, "7", true],
    [999, "999", true],
    [1000, "1,000", true],
    [12345, "12,345", true],
    [1234567, "1,234,567", true],
  ])("%i clips read %s", (clips, value, hot) => {
    expect(cell(readings({ clips }), "Clips")).toMatchObject({ value, unit: "samples ≥ 0 dBFS", hot });
  });
});

describe("number texts", () => {
  afterEach(() => vi.restoreAllMocks());

  it("are the same whatever the host's language", () => {
    // A host whose numbers group with dots and use a decimal comma.
    vi.spyOn(Number.prototype, "toLocaleString").mockImplementation(function (this: number) {
      return String(this).replace(".", ";").replace(/\B(?=(\d{3})+(?!\d))/g, ".").replace(";", ",");
    });
    const format = Intl.NumberFormat;
    vi.spyOn(Intl, "NumberFormat").mockImplementation((() => new format("de-DE")) as never);
    expect(groupedInteger(12345)).toBe("12,345");
    expect(cell(readings({ clips: 12345, lufsM: -12.5 }), "Clips").value).toBe("12,345");
    expect(cell(readings({ lufsM: -12.54 }), "Momentary").value).toBe("-12.5");
  });

  it.each([
    [-0.04, "+0.0"],
    [0, "+0.0"],
    [0.05, "+0.1"],
    [-0.06, "-0.1"],
    [-99, "-inf"],
    [-98.96, "-99.0"],
  ])("signed %f reads %s", (v, text) => {
    expect(signedText(v)).toBe(text);
  });

  it("LUFS at or below -99 reads -inf", () => {
    expect([-100, -99, -98.9, -0.04].map(lufsText)).toEqual(["-inf", "-inf", "-98.9", "0.0"]);
  });
});
