import { describe, expect, it } from "vitest";
import { contributionVerdicts, corridorReview, fitPart, spaceMap, targetPlan, tonalCompare } from "./compare";
import { mixPicture, pictureChange, sectionJudgement, type SongRow } from "./sections";
import { BANDS, THIRD_CENTRES } from "./sources";
import { peaks, source } from "../../test/testSources";

describe("comparisons", () => {
  it("leaves a centre the reference lacks out of the differences", () => {
    const mix = source("Mix", -20);
    const ref = source("Ref", -26);
    ref.thirds = ref.thirds.filter((t) => t.hz !== 1000);
    const compared = tonalCompare(mix, ref);
    expect(compared.offsetDb).toBe(6);
    expect(compared.differences.map((d) => d.band)).not.toContain("1 kHz");
    expect(compared.differences.every((d) => d.deltaDb === 0)).toBe(true);
    expect(compared.summary).toEqual([]);
  });

  it("plans small EQ moves toward a target", () => {
    // Level-matched (the changes inside 100 Hz-8 kHz cancel): the low end reads 4 dB under the
    // target, the low mids 4.67 over, the air 1.2 over (three thirds at +1.6 and 8 kHz at 0).
    const mix = source("Mix", (hz) => (hz === 100 || hz === 125 ? -34 : hz >= 160 && hz <= 500 ? -20 + 28 / 6 : hz >= 10000 && hz <= 16000 ? -18.4 : -20), {
      lufs: { short: -10 },
      correlation: 0.5,
    });
    const target = source("Ref", -20, { lufs: { short: -12 }, correlation: 0.8 });
    const parts = [source("Bass", peaks({ 63: -10, 80: -10 })), source("Pad", peaks({ 250: -10, 315: -10 }))];
    const plan = targetPlan(mix, target, parts);
    expect(plan.distance_db).toBe(Math.round(Math.sqrt((2 * 14 ** 2 + 6 * (28 / 6) ** 2 + 3 * 1.6 ** 2) / 27) * 100) / 100);
    expect(plan.regions).toEqual([
      { region: "low end", delta_db: -4 },
      { region: "low mids", delta_db: 4.7 },
      { region: "mids", delta_db: 0 },
      { region: "presence", delta_db: 0 },
      { region: "air", delta_db: 1.2 },
    ]);
    expect(plan.moves).toEqual([
      // 4 · 0.6 = 2.4 → 2.5 to the half dB, a lift held to 2 dB; 72 Hz 3 % lower.
      { region: "low end", track: "Bass", band: 2, type: "bell", hz: 70, q: 0.8, step_db: 2, why: "The mix has 4.0 dB less low end than Ref; a small lift on Bass, which carries most of it (or cut what masks it)." },
      // 4.67 · 0.6 = 2.8 → 3, held to 2.5.
      { region: "low mids", track: "Pad", band: 3, type: "bell", hz: 290, q: 1, step_db: -2.5, why: "The mix has 4.7 dB more low mids than Ref; Pad carries most of it." },
    ]);
    expect(plan.notes).toEqual([
      "Loudness: the mix runs 2.0 LU louder short-term than Ref (-10.0 vs -12.0 LUFS). Match at the limiter, not the faders, before judging tone.",
      "Width: the mix is wider than Ref (correlation 0.50 vs 0.80): narrow the widest parts or mono more of the low mids.",
    ]);
  });

  it.each([
    ["mids", 630, 2000, 1133],
    ["presence", 2500, 6300, 3783],
    ["air", 8000, 16000, 10500],
  ])("moves %s at its own frequency, on a part that is not the low end", (region, lo, hi, hz) => {
    const inside = (h: number) => h >= lo && h <= hi;
    const mix = source("Mix", (h) => (inside(h) ? -14 : -20));
    const target = source("Ref", (h) => (inside(h) ? -14 : -20) - (inside(h) ? 5 : 0));
    // The bass is louder there, but a part that is not bass, sub, kick or 808 gets the upper moves.
    const parts = [source("808 Bass", peaks({ [lo]: -5 })), source("Keys", peaks({ [lo]: -15 }))];
    const move = targetPlan(mix, target, parts).moves.find((m) => m.region === region);
    expect(move?.hz).toBe(hz);
    expect(move?.track).toBe(lo >= 1500 ? "Keys" : "808 Bass");
  });

  it("reviews the mix against the corridor of its references", () => {
    const mix = source("Mix", peaks({ 63: -15, 80: -15 }, -20));
    const a = source("A", -20);
    const b = source("B", peaks({ 63: -23, 80: -23 }, -20));
    const review = corridorReview(mix, [b, a]);
    // 5 dB at two of 27 centres from A, 8 dB from B.
    expect(review.references).toEqual([
      { name: "A", distance_db: 1.36 },
      { name: "B", distance_db: 2.18 },
    ]);
    expect(review.outside).toEqual([{ from: "63 Hz", to: "80 Hz", by_db: 4, verdict: "63 Hz-80 Hz sits 4.0 dB above every reference." }]);
    expect(review.summary).toBe("Closest to A (1.4 dB from it; furthest from B, 2.2 dB). 63 Hz-80 Hz sits 4.0 dB above every reference.");
  });

  it.each([
    ["adds nothing", {}, {}, "Pad adds nothing the bus can measure here (under 1.5 dB anywhere): masked, too quiet, or not playing in this section."],
    ["carries the low mids", { "low-mid": -6 }, {}, "Pad carries the low-mid (most in the low-mid, +6.0 dB). It is a big share of the low-mids: if the mix is muddy, start here."],
    ["cancels", { sub: 3, "kick-bass": 2 }, {}, "Pad takes 3.0 dB out of the sub (and kick-bass): it is out of phase with what it joins there. A parallel path that skips a filter or delay the dry path has, a flipped polarity or a layer fighting its twin; route it through the same stem, flip it or high-pass it."],
    ["within a wide spread", { "low-mid": -3 }, { "low-mid": 2 }, "Pad adds nothing the bus can measure here (under 1.5 dB anywhere): masked, too quiet, or not playing in this section."],
  ])("contribution: a part that %s", (_name, change: Record<string, number>, spread, verdict) => {
    const full = source("Bus", -20);
    const band = (hz: number) => BANDS.find((b) => hz >= b.lo && hz < b.hi)?.name ?? "";
    const without = source("Bus", (hz) => -20 + (change[band(hz)] ?? 0));
    expect(contributionVerdicts(full, [{ part: "Pad", bus: without }], spread)[0].verdict).toBe(verdict);
  });

  it("finds room by number, so 1.25 kHz is inside a run starting at 1.25 kHz", () => {
    // Three parts crowd the centre from 63 Hz to 1 kHz; from 1.25 kHz up nothing plays there.
    const low = (name: string) => source(name, (hz) => (hz <= 1000 ? -20 : -100));
    const others = [low("A"), low("B"), low("C")];
    const map = spaceMap(others);
    expect(map.crowded.find((r) => r.position === "centre")).toMatchObject({ from: "63 Hz", to: "1 kHz" });
    expect(map.free.find((r) => r.position === "centre")).toMatchObject({ from: "1.3 kHz", to: "13 kHz", lo_hz: 1250 });
    const vox = source("Vox", peaks({ 1250: -10 }));
    expect(fitPart(vox, [...others, vox])).toEqual({ part: "Vox", strongest: ["1.3 kHz"], suggestion: ["1.3 kHz: room left and centre and right"] });
  });
});

describe("song sections", () => {
  const row = (bar: number, lufsShort: number, sub: number, parts: Record<string, number>): SongRow => ({
    bar,
    lufsMomentary: lufsShort,
    lufsShort,
    crestDb: 8,
    correlation: 0.5,
    bands: { sub, mid: -20 },
    parts,
  });
  const bars = (from: number, to: number, make: (bar: number) => SongRow) => Array.from({ length: to - from + 1 }, (_, i) => make(from + i));

  it("compares a drop with the last section that played, over a silent break", () => {
    const rows = [
      ...bars(1, 8, (b) => row(b, -14, -30, { Pad: -20 })),
      ...bars(9, 12, (b) => row(b, -80, -140, {})),
      ...bars(13, 20, (b) => row(b, -13.5, -29, b >= 17 ? { Pad: -20, Lead: -20 } : { Pad: -20 })),
    ];
    const judged = sectionJudgement(rows, [
      { name: "Intro", from: 1, to: 8 },
      { name: "Break", from: 9, to: 12 },
      { name: "Drop", from: 13, to: 20 },
    ]);
    expect(judged.sections.map((s) => [s.name, s.bars, s.lufs, s.enters, s.leaves])).toEqual([
      ["Intro", "1-8", -14, undefined, undefined],
      ["Drop", "13-20", -13.5, ["Lead"], []],
    ]);
    expect(judged.sections[0]).toMatchObject({ loudest_momentary: -14, crest_db: 8, correlation: 0.5, bands: { sub: -30, mid: -20 } });
    expect(judged.findings).toEqual([
      "The sections sit within 0.5 LU of each other (loudest Drop, quietest Intro): the song has no loudness shape. Let the breaks and builds fall 4-8 LU under the drops.",
      "Intro: nothing changes over bars 1-8 (no band, part or loudness moves 1.5 dB). The ear stops hearing it after 8-16 bars: bring a part in or out, move a filter or a send, add a fill every 4 or 8 bars.",
      "Drop is only 0.5 LU louder than Intro before it (-13.5 against -14.0 LUFS): the drop has nothing to land on. Pull Intro down or thin it (high-pass, fewer parts), or dip the bar before the drop.",
      "Drop brings little more sub than Intro (1.0 dB): hold the sub back in the build so the drop has weight to add.",
    ]);
  });

  it("asks for a dip when the bar before the drop is as loud as the build", () => {
    const rows = [...bars(1, 4, (b) => row(b, -20, -40, {})), ...bars(5, 8, (b) => row(b, -10, -20, {}))];
    const judged = sectionJudgement(rows, [
      { name: "Build", from: 1, to: 4 },
      { name: "Chorus", from: 5, to: 8 },
    ]);
    expect(judged.findings).toEqual([
      "Loudness shape: Build -20.0 LUFS up to Chorus -10.0 LUFS (10.0 LU).",
      "No dip before Chorus: the last bar of Build is as loud as the rest of it. A beat of space (cut, a filter sweep down, a reverse) makes the drop hit harder.",
    ]);
  });
});

describe("the picture of a change", () => {
  const readings = (db: number, short: number) => [
    { instance: "Master", thirds: THIRD_CENTRES.map((hz) => ({ hz, db, l: db, r: db })), meters: { lufs: { short }, maxTruePeakDb: -1, correlation: 0.9, crestDb: 9 } },
    { instance: "Pad", thirds: THIRD_CENTRES.map((hz) => ({ hz, db: db - 6, l: db - 6, r: db - 6 })), meters: { lufs: { short: short - 2 } } },
  ];

  it("tells a move that only adds level by its matched bands", () => {
    const change = pictureChange(mixPicture(readings(-20, -12)), mixPicture(readings(-19, -11)));
    expect(change.bus?.bands_db).toEqual(Object.fromEntries(BANDS.map((b) => [b.name, 1])));
    expect(change.bus?.bands_matched_db).toEqual({});
    expect(change.bus?.loudness_db).toBe(1);
    expect(change.loudness_note).toBe(
      "The move made the mix 1.0 LU louder, and louder reads as better at first. Judge it by bands_matched_db (the tone with the level taken out): nothing changes there, so the move is mostly level; to hear it fairly, trim its fader by -1.0 dB and A/B.",
    );
    expect(change.parts).toEqual({ Pad: { loudness_db: 1 } });
    expect(change.issues_gone).toEqual([]);
    expect(change.issues_new).toEqual([]);
  });

  it("takes the level out of the tone: a cut in the low mids under a louder mix", () => {
    const before = mixPicture(readings(-20, -12));
    const after = mixPicture(readings(-20, -12));
    after.bus!.lufs_short = -11.5;
    after.bus!.bands["low-mid"] = -20; // before: four thirds at -20 sum to -13.98
    const change = pictureChange(before, after);
    expect(change.bus?.bands_db).toEqual({ "low-mid": -6 });
    // Every band but the low mids moved 0 against a 0.5 LU louder mix.
    expect(change.bus?.bands_matched_db).toEqual(Object.fromEntries(BANDS.map((b) => [b.name, b.name === "low-mid" ? -6.5 : -0.5])));
    expect(change.loudness_note).toMatch(/^The move made the mix 0\.5 LU louder.*\(the tone with the level taken out\); to hear it fairly, trim its fader by -0\.5 dB and A\/B\.$/);
  });
});
