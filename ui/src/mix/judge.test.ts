import { describe, expect, it } from "vitest";
import { cancellingReading, collisions, infrasonicReading, mixCheck, mudReading, partReading, phaseReading, widthReading } from "./judge";
import { faderDbOf, sourcesWithFaders } from "./readings";
import { character, type MixSource } from "./sources";
import { dynamics, peaks, source } from "../../test/testSources";

const ofLevels = (levels: Record<number, number>, extra: Parameters<typeof source>[2] = {}) => (name: string) => source(name, peaks(levels), extra);

describe("one part", () => {
  it.each([
    // 200-500 Hz at -15 over neighbours at -20: excess 5.
    ["muddy", -15, /^Muddy: the low mids sit 5\.0 dB over their neighbours, most at 200 Hz\./, 5],
    ["a little full", -17, /^A little full around 200 Hz \(\+3\.0 dB\)/, 3],
    ["clear", -19, /^Clear in the low mids\.$/, 1],
  ])("reads the low mids %s", (_name, lowMid, verdict, excess) => {
    const s = source("Pad", (hz) => (hz >= 200 && hz <= 500 ? lowMid : -20));
    const mud = mudReading(s);
    expect(mud.excessDb).toBe(excess);
    expect(mud.verdict).toMatch(verdict);
  });

  it("gives a part with 3 dB of low-mid excess its verdict but no issue", () => {
    const s = source("Pad", (hz) => (hz >= 200 && hz <= 500 ? -17 : -20));
    const check = mixCheck([s]);
    expect(check.tracks[0].mud?.verdict).toMatch(/^A little full/);
    expect(check.issues.filter((i) => i.includes("low mids"))).toEqual([]);
  });

  it.each([
    ["between phrases", 0.1, { momentary: -30, short: -20 }, /^Read between phrases \(momentary 10 dB under short-term\)/, true],
    ["out of phase", -0.3, { momentary: -20, short: -20 }, /^Out of phase: L and R cancel in mono\./, undefined],
    ["very wide", 0.1, { momentary: -20, short: -20 }, /^Very wide: it will thin out in mono\./, undefined],
    ["mono-safe", 0.5, undefined, /^Mono-safe\.$/, undefined],
  ])("reads the phase as %s", (_name, correlation, lufs, verdict, between) => {
    const phase = phaseReading(source("Pad", -20, { correlation, lufs }));
    expect(phase?.verdict).toMatch(verdict);
    expect(phase?.between_phrases).toBe(between);
  });

  it("reads width per band from the dynamics", () => {
    const rows = dynamics(3);
    rows[0] = { ...rows[0], midDb: -5, sideDb: -10 }; // sub: side 5 dB under mid
    rows[3] = { ...rows[3], midDb: -3, sideDb: 0, correlation: -0.5 }; // mid: side over mid, out of phase
    const width = widthReading(source("Pad", -20, { dynamics: rows }));
    expect(width?.bands.find((b) => b.band === "mid")).toEqual({ band: "mid", side_minus_mid_db: 3, correlation: -0.5, mono_loss_db: 4.8 });
    expect(width?.verdicts).toEqual([
      expect.stringMatching(/^Not mono in the low end: the side is only 5 dB under the mid in the sub\./),
      // 10·log10((10^-0.3 + 1) / 10^-0.3) = 4.76
      expect.stringMatching(/^Side at or over mid in the mid: that band thins out in mono \(up to 4\.8 dB\)\./),
      expect.stringMatching(/^Out of phase in the mid \(correlation -0\.50\)/),
    ]);
  });

  it("reads energy under 30 Hz against 40-63 Hz", () => {
    // Two thirds under 30 Hz and three from 40 to 63 Hz, all at -30: s = 10·log10(2/3) = -1.76.
    const infra = infrasonicReading(source("Kick", peaks({ 20: -30, 25: -30, 40: -30, 50: -30, 63: -30 })));
    expect(infra?.excessDb).toBe(-1.8);
    expect(infra?.verdict).toMatch(/^Energy under 30 Hz about as strong as 40-63 Hz \(-1\.8 dB\)/);
    expect(infrasonicReading(source("Kick", peaks({ 20: -40, 40: -30, 50: -30, 63: -30 })))).toBeNull();
  });

  it("reads a snapshot without harshness, width or character", () => {
    const reading = partReading(source("Ref", -20, { crestDb: 10, correlation: 0.9 }));
    expect(reading.harsh).toBeNull();
    expect(reading.width).toBeUndefined();
    expect(reading.character).toBeUndefined();
    expect(reading.silent).toBe(false);
    expect(partReading(source("Off", -100))).toMatchObject({ silent: true, mud: null, depth: null });
  });
});

describe("collisions", () => {
  it.each([
    ["hard left against the centre", [-0.8, 0], [-20, -20], []],
    ["either side of the centre", [-0.1, 0.1], [-20, -20], [{ from: "250 Hz", to: "250 Hz", lo_hz: 223, hi_hz: 281, position: "centre", who: ["A", "B"], severity: 2 }]],
    // 3 dB apart: spread 3, severity 2 × (1 − 3/12).
    ["3 dB apart", [0, 0], [-20, -23], [{ from: "250 Hz", to: "250 Hz", position: "centre", who: ["A", "B"], severity: 1.5 }]],
    ["7 dB apart", [0, 0], [-20, -27], []],
  ])("pair rule: %s", (_name, [pa, pb], [da, db], expected) => {
    const a = source("A", peaks({ 250: da }), { pan: pa });
    const b = source("B", peaks({ 250: db }), { pan: pb });
    expect(collisions([a, b])).toEqual(expected.map((e) => expect.objectContaining(e)));
  });

  it("ignores a third far under the part's own peak", () => {
    const a = source("A", peaks({ 250: -20 }));
    const b = source("B", peaks({ 250: -20, 1000: 0 })); // 20 dB under its peak
    expect(collisions([a, b])).toEqual([]);
  });

  it("counts a group read with its part once, as the part", () => {
    const group = source("G - Drums", peaks({ 63: -20 }));
    const part = source("G - Drums LOW", peaks({ 63: -20 }));
    expect(collisions([group, part])).toEqual([]);
  });

  it("keeps two groups colliding over the same centres in one run each", () => {
    const at = (name: string, pan: number) => source(name, peaks({ 250: -20, 315: -20 }), { pan });
    const found = collisions([at("A", -0.5), at("B", -0.5), at("C", 0.5), at("D", 0.5)]);
    expect(found.map((c) => [c.from, c.to, c.who, c.position, c.severity])).toEqual([
      ["250 Hz", "315 Hz", ["A", "B"], "left", 4],
      ["250 Hz", "315 Hz", ["C", "D"], "right", 4],
    ]);
  });

  it.each([
    ["short against sustained", 12, 3, [], "duck", /^Kick is short and Bass sustained in 80 Hz-100 Hz: duck Bass from Kick .* to fix a moment\.$/],
    ["short against sustained, the sustained part the hero", 12, 3, ["Bass"], "duck", /to fix a moment\. Bass is the hero: duck it lightly, or cut Kick instead\.$/],
    ["both short", 12, 11, [], "timing", /^Both hit in 80 Hz-100 Hz: Bass and Kick share the transient\. Let one own it: shorten or tune Kick,/],
    ["both sustained", 3, 3, ["Kick"], "mirror_eq", /^Both sustain in 80 Hz-100 Hz: mirror-EQ them, a 2-3 dB bell cut on Bass where Kick peaks.* Kick is the hero and keeps the space\.$/],
  ])("fixes %s", (_name, kickT, bassT, heroes, fix, advice) => {
    const kick = source("Kick", peaks({ 80: -20, 100: -20 }), { dynamics: dynamics(kickT) });
    const bass = source("Bass", peaks({ 80: -20, 100: -20 }), { dynamics: dynamics(bassT) });
    for (const s of [kick, bass]) s.hero = heroes.includes(s.name);
    const [c] = collisions([kick, bass]);
    expect(Object.keys(c)).toEqual(["from", "to", "lo_hz", "hi_hz", "position", "who", "severity", "advice", "fix", "characters"]);
    expect(c.characters).toEqual({ [c.who[0]]: c.who[0] === "Kick" ? character(kickT) : character(bassT), [c.who[1]]: c.who[1] === "Kick" ? character(kickT) : character(bassT) });
    expect(c.fix).toBe(fix);
    expect(c.advice).toMatch(advice);
  });
});

describe("cancelling", () => {
  // Kick and Sub each at -20 dB at 40 Hz (the sub band) sum to -16.99; the bus reads less.
  const run = (busDb: number, faders: [number | undefined, number | undefined]) => {
    const bus = source("Master", peaks({ 40: busDb }), { bus: true });
    const kick = source("Kick", peaks({ 40: -20 }), { faderDb: faders[0] });
    const sub = source("Sub", peaks({ 40: -20 }), { faderDb: faders[1] });
    if (faders[0] === undefined) delete kick.faderDb;
    if (faders[1] === undefined) delete sub.faderDb;
    return cancellingReading([bus, kick, sub]);
  };

  it.each([
    ["7 dB short, faders unknown", -24, [undefined, undefined], 7, true],
    ["7 dB short, faders at 0", -24, [0, 0], 7, false],
    ["1 dB short", -18, [0, 0], null, false],
    // -20 and -26 sum to -19.03: 4.97 dB over -24.
    ["a part 6 dB down on its fader", -24, [0, -6], 5, false],
    ["a part at -inf", -24, [0, -Infinity], null, false],
  ] as const)("%s", (_name, busDb, faders, deficit, note) => {
    const found = run(busDb, [...faders]);
    if (deficit === null) return expect(found).toEqual([]);
    expect(found).toHaveLength(1);
    expect(found[0]).toMatchObject({ group: "Master", parts: ["Kick", "Sub"], band: "sub", deficit_db: deficit });
    expect(found[0].verdict).toMatch(new RegExp(`^Master has ${deficit.toFixed(1)} dB less sub than Kick and Sub add up to: they cancel there`));
    expect(found[0].verdict.includes("Some parts were read before their faders")).toBe(note);
  });

  it.each([
    ["-6.0 dB", false, -6],
    ["0.0 dB", false, 0],
    ["-inf dB", false, -Infinity],
    ["", false, 0],
    ["-3.5 dB", true, -Infinity],
  ])("reads the fader %j (muted %s) as %s dB", (volume_db, muted, db) => expect(faderDbOf({ volume_db, muted })).toBe(db));

  it("takes faders from Live's tracks by name, and a muted part adds nothing", async () => {
    const readings = (instance: string, db: number) => ({ instance, thirds: [{ hz: 40, db, l: db, r: db }] });
    const live = async () => ({ ok: true, result: { tracks: [{ name: "kick", volume_db: "0.0 dB", muted: false }, { name: "Sub", volume_db: "0.0 dB", muted: true }] } });
    const sources = await sourcesWithFaders(live, [readings("Master", -24), readings("Kick", -20), readings("Sub", -20)]);
    expect(sources.map((s) => s.faderDb)).toEqual([undefined, 0, -Infinity]);
    expect(cancellingReading(sources)).toEqual([]);
    const failed = await sourcesWithFaders(async () => ({ ok: false, result: null }), [readings("Kick", -20)]);
    expect(failed[0].faderDb).toBeUndefined();
  });
});

describe("the mix check", () => {
  it("orders its issues: stack, true peak, cancelling (largest last), parts, crest, collisions", () => {
    const sources: MixSource[] = [
      ofLevels({ 40: -24, 80: -30, 250: -15 }, { bus: true, truePeakDb: 1.2, crestDb: 4, lufs: { short: -10 } })("Master"),
      ofLevels({ 40: -27, 80: -17 })("Low"),
      ofLevels({ 40: -20, 80: -20 })("Low Kick"),
      ofLevels({ 40: -20, 80: -20 })("Low Sub"),
      ...["Pad", "Keys", "Gtr"].map(ofLevels({ 200: -20, 250: -20, 315: -20, 400: -20 })),
    ];
    const tag = (issue: string) =>
      [
        [/^3 tracks put their weight in 200-400 Hz \(Pad, Keys, Gtr\)/, "stack"],
        [/^Master: true peak 1\.2 dBTP/, "true peak"],
        [/^Master has 7\.0 dB less sub than Low Kick and Low Sub/, "cancel 7"],
        [/^Low has 10\.0 dB less sub than Low Kick and Low Sub/, "cancel 10"],
        [/^Master has 13\.0 dB less kick-bass than Low Kick and Low Sub/, "cancel 13"],
        [/^(\w+): Muddy/, "mud"],
        [/^Master: crest 4\.0 dB: the punch is squashed/, "crest"],
        [/^Collision 200 Hz-400 Hz \(centre\): Mud zone: Gtr and Keys both hold 200 Hz-400 Hz\./, "collision mids"],
        [/^Collision 40 Hz-40 Hz \(centre\): Low Kick and Low Sub share the low end/, "collision low"],
        [/^Collision 80 Hz-80 Hz \(centre\): Low Kick and Low Sub share the low end/, "collision low"],
      ].find(([re]) => (re as RegExp).test(issue))?.[1] ?? issue;
    const check = mixCheck(sources);
    expect(check.issues.map(tag)).toEqual([
      "stack", "true peak", "cancel 7", "cancel 10", "cancel 13",
      "mud", "mud", "mud", "mud", // Master, Pad, Keys, Gtr in source order
      "crest", "collision mids", "collision low", "collision low",
    ]);
    expect(check.issues.filter((i) => /^\w+: Muddy/.test(i)).map((i) => i.split(":")[0])).toEqual(["Master", "Pad", "Keys", "Gtr"]);
    expect(check.note_dynamics).toMatch(/^This Kestrine sends no per-band dynamics/);
    expect(check.bus).toEqual({ name: "Master", lufs: { short: -10 }, truePeakDb: 1.2, correlation: null });
    expect(Object.keys(check)).toEqual(["issues", "collisions", "mud_stack", "depth", "tracks", "cancelling", "note_dynamics", "bus"]);
  });

  it("names too many parts up front, and the heroes", () => {
    // Bright, airy, punchy and narrow: every cue scores 1.
    const front = (name: string) => source(name, (hz) => (hz >= 6300 ? -10 : -60), { crestDb: 20 });
    const names = ["Vox", "Lead", "Hat"];
    expect(mixCheck(names.map(front)).issues.at(-1)).toBe(
      "3 parts read as front (Vox, Lead, Hat): a mix has one or two things up front. Push the supporting ones back (see depth.move).",
    );
    expect(mixCheck(names.slice(0, 2).map(front)).issues.filter((i) => i.includes("read as front"))).toEqual([]);
    const withHero = mixCheck(names.map(front), { heroes: ["vox"] });
    expect(withHero.issues.at(-1)).toBe(
      "2 supporting parts read as front (Lead, Hat): a mix has one or two things up front and vox is the hero. Push the supporting ones back (see depth.move).",
    );
    expect(withHero.heroes).toEqual(["vox"]);
  });

  it("says when some or all parts are silent", () => {
    expect(mixCheck([source("A", -20), source("B", -100)]).silent).toEqual(["B"]);
    const all = mixCheck([source("A", -100)]);
    expect(all.note).toMatch(/^Everything reads silent/);
    expect(all.silent).toBeUndefined();
  });
});
