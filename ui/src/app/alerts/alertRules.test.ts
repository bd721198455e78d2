import { describe, expect, it } from "vitest";
import { defaultMetersFrame, normaliseSnapshotState, normaliseKey, type MetersFrame, type SpectrumFrame } from "../../bridge/frames";
import { chosenTarget, statCells, targetVerdict, type ChosenTarget } from "../../cards/loudness/loudnessMath";
import { AlertList, computeAlerts, jumpFor, pillState, pillText, type Alert, type AlertId, type AlertInputs } from "./alertRules";

// 48 kHz over 1024 points: bin k at 46.875 Hz.
const BLOCK = 1024;
const BINS = BLOCK / 2 + 1;
const BIN_HZ = 48000 / BLOCK;

/** dB per bin: `base` everywhere, `shift` added inside lo..hi Hz. */
function spectrum(base: number, lo = 0, hi = 0, shift = 0): Float32Array {
  const out = new Float32Array(BINS);
  for (let k = 0; k < BINS; k++) out[k] = base + (k * BIN_HZ >= lo && k * BIN_HZ < hi ? shift : 0);
  return out;
}

function frame(over: Partial<SpectrumFrame> = {}): SpectrumFrame {
  const avg = over.avg ?? spectrum(-40);
  return {
    bins: BINS,
    block: BLOCK,
    sampleRate: 48000,
    avg,
    peak: avg,
    ref: null,
    chroma: [],
    key: normaliseKey({}),
    peers: [],
    peersCarried: true,
    snapshot: normaliseSnapshotState({}),
    peerTraces: [],
    snapshotTraces: [],
    spaceBlock: BLOCK,
    spaceL: null,
    spaceR: null,
    spaceRefL: null,
    spaceRefR: null,
    ...over,
  };
}

const playing: Partial<MetersFrame> = { rmsL: 0.1, rmsR: 0.1 };
const sidechain: Partial<MetersFrame> = { refActive: true, refSource: "sidechain", refRms: 0.1 };

function inputs(meters: Partial<MetersFrame>, over: Partial<AlertInputs> = {}): AlertInputs {
  return { meters: { ...defaultMetersFrame(), ...meters }, spectrum: null, hiddenPeers: [], overlaySnaps: [], target: null, mixBus: false, ...over };
}

const find = (i: AlertInputs, id: AlertId): Alert | undefined => computeAlerts(i).find((a) => a.id === id);

// The same pink-ish content in two sources: their cells coincide.
const shared = spectrum(-200, 250, 400, 180);
const spotify = { lufs: -14, tp: -1 };
const underBy = (db: number) => ({ ...playing, ...sidechain, refRms: 0.1 * Math.pow(10, db / 20) });

interface Row {
  name: string;
  id: AlertId;
  at: AlertInputs;
  text: string | null;
}

const rows: Row[] = [
  { name: "mono below -0.2", id: "mono", at: inputs({ ...playing, corr: -0.21 }), text: "L and R are out of phase (-0.21): the sides cancel in mono." },
  { name: "mono at -0.2", id: "mono", at: inputs({ ...playing, corr: -0.2 }), text: null },
  { name: "mono in silence", id: "mono", at: inputs({ rmsL: 1e-5, rmsR: 1e-5, corr: -0.25 }), text: null },
  {
    name: "lowend at -1.5 with a peer, deepest band",
    id: "lowend",
    at: inputs({ ...sidechain, refSource: "peer", refPeer: "Kick", refLowSum: -1.5, refLowBandSum: [-1, -6, -2], refLowBandLevel: [-30, -20, -25] }),
    text: "Low end cancelling with Kick: -1.5 dB vs a power add, deepest around 70 Hz.",
  },
  { name: "lowend at -1.4", id: "lowend", at: inputs({ ...sidechain, refLowSum: -1.4 }), text: null },
  { name: "lowend from a snapshot", id: "lowend", at: inputs({ ...sidechain, refSource: "snapshot", refLowSum: -9 }), text: null },
  { name: "lowend without a reference", id: "lowend", at: inputs({ refLowSum: -9 }), text: null },
  {
    name: "true peak 0.5 dBTP, no target",
    id: "truepeak",
    at: inputs({ maxTruePeak: Math.pow(10, 0.5 / 20) }),
    text: "True peak +0.5 dBTP, over the 0.0 dBTP ceiling.",
  },
  { name: "true peak at 0 dBTP exactly", id: "truepeak", at: inputs({ maxTruePeak: 1 }), text: null },
  {
    name: "true peak -0.5 against Spotify",
    id: "truepeak",
    at: inputs({ maxTruePeak: Math.pow(10, -0.5 / 20) }, { target: spotify }),
    text: "True peak -0.5 dBTP, over the -1.0 dBTP ceiling.",
  },
  {
    // Over a ceiling that rounds to the same tenth: the peak shows the hundredths that put it over.
    name: "true peak -0.96 against Spotify",
    id: "truepeak",
    at: inputs({ maxTruePeak: Math.pow(10, -0.96 / 20) }, { target: spotify }),
    text: "True peak -0.96 dBTP, over the -1.0 dBTP ceiling.",
  },
  { name: "true peak -1.04 against Spotify", id: "truepeak", at: inputs({ maxTruePeak: Math.pow(10, -1.04 / 20) }, { target: spotify }), text: null },
  { name: "true peak -1.1 against Spotify", id: "truepeak", at: inputs({ maxTruePeak: Math.pow(10, -1.1 / 20) }, { target: spotify }), text: null },
  { name: "one clip", id: "clips", at: inputs({ clips: 1 }), text: "1 clipped sample since the last reset." },
  { name: "two clips", id: "clips", at: inputs({ clips: 2 }), text: "2 clipped samples since the last reset." },
  { name: "no clips", id: "clips", at: inputs({ clips: 0 }), text: null },
  { name: "loud 1.1 LU over", id: "loud", at: inputs({ lufsS: -12.9 }, { target: spotify }), text: "Short-term -12.9 LUFS, 1.1 LU over the target." },
  { name: "loud 1.04 LU over", id: "loud", at: inputs({ lufsS: -12.96 }, { target: spotify }), text: "Short-term -12.96 LUFS, 1.04 LU over the target." },
  { name: "loud 0.9 LU over", id: "loud", at: inputs({ lufsS: -13.1 }, { target: spotify }), text: null },
  { name: "loud without a target", id: "loud", at: inputs({ lufsS: 0 }), text: null },
  {
    name: "harsh in spikes at crest 10",
    id: "harsh",
    at: inputs({ ...playing, harshCrest: [10, 4], harshLevel: [-30, -25] }),
    text: "Upper mids arrive in spikes (crest 10 dB): the harshness is in the attacks. A compressor with a fast attack or a transient shaper will tame it; an EQ cut would dull everything all the time.",
  },
  { name: "harsh too low against the track", id: "harsh", at: inputs({ ...playing, harshCrest: [12, 12], harshLevel: [-34.1, -35] }), text: null },
  { name: "harsh under -70 dB", id: "harsh", at: inputs({ rmsL: 1e-4, rmsR: 1e-4, harshCrest: [12, 12], harshLevel: [-71, -71] }), text: null },
  {
    name: "harsh steady, 3.1 dB over the reference's presence",
    id: "harsh",
    at: inputs({ ...playing, ...sidechain, harshCrest: [6, 6], harshLevel: [-30, -30] }, { spectrum: frame({ ref: spectrum(-40, 2000, 6000, -3.1) }) }),
    text: "Steady upper-mid energy, 3.1 dB over the reference in the presence zone: tonal, so a bell cut around 3 kHz is the right tool. Check the monitoring level first.",
  },
  {
    name: "harsh steady, 2.9 dB over",
    id: "harsh",
    at: inputs({ ...playing, ...sidechain, harshCrest: [6, 6], harshLevel: [-30, -30] }, { spectrum: frame({ ref: spectrum(-40, 2000, 6000, -2.9) }) }),
    text: null,
  },
  {
    // A silent reference (a scenario's, or a stopped side-chain) is nothing to compare with:
    // against its floor every track would read 80 dB "over".
    name: "harsh steady against a silent reference says nothing",
    id: "harsh",
    at: inputs({ ...playing, ...sidechain, refRms: 0, harshCrest: [6, 6], harshLevel: [-30, -30] }, { spectrum: frame({ ref: spectrum(-140) }) }),
    text: null,
  },
  {
    name: "harsh steady over the ticked references' corridor",
    id: "harsh",
    at: inputs(
      { ...playing, harshCrest: [6, 6], harshLevel: [-30, -30] },
      {
        spectrum: frame({
          snapshotTraces: [
            { name: "A", avg: spectrum(-40, 2000, 6000, -4), bandsL: null, bandsR: null },
            { name: "B", avg: spectrum(-40, 2000, 6000, -5), bandsL: null, bandsR: null },
          ],
        }),
        overlaySnaps: ["A", "B"],
      },
    ),
    text: "Steady upper-mid energy, 4.0 dB over the reference in the presence zone: tonal, so a bell cut around 3 kHz is the right tool. Check the monitoring level first.",
  },
  {
    name: "competition sharing -29 dB",
    id: "competition",
    at: inputs({ ...sidechain }, { spectrum: frame({ avg: spectrum(-35, 2000, 6000, 6), ref: spectrum(-35, 2000, 6000, 8) }) }),
    text: "Sharing the most energy with the reference in the presence (-29 dB).",
  },
  { name: "competition sharing -31 dB", id: "competition", at: inputs({ ...sidechain }, { spectrum: frame({ avg: spectrum(-31), ref: spectrum(-31) }) }), text: null },
  { name: "competition on the mix bus", id: "competition", at: inputs({ ...sidechain }, { spectrum: frame({ avg: spectrum(-10), ref: spectrum(-10) }), mixBus: true }), text: null },
  {
    name: "quiet 8 dB under with the same balance",
    id: "quiet",
    at: inputs(underBy(8.05), { spectrum: frame({ ref: spectrum(-28, 2000, 6000, 4) }) }),
    text: "8 dB under the reference with the same tonal balance: it will sound thin because it is quiet, not because of its tone. Try the fader before an EQ boost.",
  },
  { name: "quiet 7.9 dB under", id: "quiet", at: inputs(underBy(7.95), { spectrum: frame({ ref: spectrum(-28) }) }), text: null },
  { name: "quiet with the tilt 4.2 dB apart", id: "quiet", at: inputs(underBy(12), { spectrum: frame({ ref: spectrum(-28, 2000, 6000, 4.2) }) }), text: null },
  {
    name: "quiet undoes the level match and names the snapshot",
    id: "quiet",
    at: inputs({ ...underBy(12), rmsL: 0.4, rmsR: 0.4, matchGain: 4, refSource: "snapshot", refSnapshot: "Verse" }, { spectrum: frame({ ref: spectrum(-28) }) }),
    text: "12 dB under Verse with the same tonal balance: it will sound thin because it is quiet, not because of its tone. Try the fader before an EQ boost.",
  },
  {
    // Level match lifting a quiet track hard against a reference that is all but silent:
    // undoing the match puts the track under it, but there is nothing to be quiet against.
    name: "quiet against a reference at 1e-5",
    id: "quiet",
    at: inputs({ ...sidechain, rmsL: 1e-4, rmsR: 1e-4, matchGain: 100, refRms: 1e-5 }, { spectrum: frame({ ref: spectrum(-28) }) }),
    text: null,
  },
  {
    name: "quiet against a reference at 2e-5",
    id: "quiet",
    at: inputs({ ...sidechain, rmsL: 1e-4, rmsR: 1e-4, matchGain: 100, refRms: 2e-5 }, { spectrum: frame({ ref: spectrum(-28) }) }),
    text: "26 dB under the reference with the same tonal balance: it will sound thin because it is quiet, not because of its tone. Try the fader before an EQ boost.",
  },
  { name: "quiet on the mix bus", id: "quiet", at: inputs(underBy(12), { spectrum: frame({ ref: spectrum(-28) }), mixBus: true }), text: null },
  {
    name: "clash of this track and the reference",
    id: "clash",
    at: inputs({ ...sidechain }, { spectrum: frame({ spaceL: shared, spaceR: shared, spaceRefL: shared, spaceRefR: shared }) }),
    text: "Clash at 230–330 Hz centre (this and ref) and 330–460 Hz centre (this and ref).",
  },
  { name: "clash of one source", id: "clash", at: inputs({}, { spectrum: frame({ spaceL: shared, spaceR: shared, spaceRefL: shared, spaceRefR: shared }) }), text: null },
  {
    name: "clash on the mix bus",
    id: "clash",
    at: inputs({ ...sidechain }, { spectrum: frame({ spaceL: shared, spaceR: shared, spaceRefL: shared, spaceRefR: shared }), mixBus: true }),
    text: null,
  },
  {
    name: "envelope with two ticked references",
    id: "envelope",
    at: inputs(playing, {
      spectrum: frame({
        avg: spectrum(-40, 2000, 6000, 6),
        snapshotTraces: [
          { name: "A", avg: spectrum(-40), bandsL: null, bandsR: null },
          { name: "B", avg: spectrum(-41), bandsL: null, bandsR: null },
        ],
      }),
      overlaySnaps: ["A", "B"],
    }),
    text: "Outside the references: Presence +6.0 dB over.",
  },
  {
    name: "envelope with one of them ticked",
    id: "envelope",
    at: inputs(playing, {
      spectrum: frame({
        avg: spectrum(-40, 2000, 6000, 6),
        snapshotTraces: [
          { name: "A", avg: spectrum(-40), bandsL: null, bandsR: null },
          { name: "B", avg: spectrum(-41), bandsL: null, bandsR: null },
        ],
      }),
      overlaySnaps: ["A"],
    }),
    text: null,
  },
];

describe("alert rules at their thresholds", () => {
  it.each(rows)("$name", ({ id, at, text }) => {
    expect(find(at, id)?.text ?? null).toBe(text);
  });

  it("lists the alerts in rule order with their severities and panels", () => {
    const list = computeAlerts(inputs({ ...playing, corr: -0.9, clips: 3, maxTruePeak: 2, lufsS: 0 }, { target: spotify }));
    expect(list.map((a) => [a.id, a.severity, a.where])).toEqual([
      ["mono", "warn", "Phase, L to R"],
      ["truepeak", "warn", "Loudness, true peak"],
      ["clips", "warn", "Loudness, clips"],
      ["loud", "info", "Loudness"],
    ]);
    expect([pillText(list), pillState(list)]).toEqual(["4 alerts", "on"]);
    expect([pillText(list.slice(3)), pillState(list.slice(3))]).toEqual(["1 alert", "waiting"]);
    expect([pillText([]), pillState([])]).toEqual(["No alerts", "off"]);
  });
});

describe("the list between recomputations", () => {
  const clipsAt = (n: number) => computeAlerts(inputs({ clips: n }));

  it("changes at most four times a second with frames every 33 ms", () => {
    const lines: string[] = [];
    const list = new AlertList((l) => lines.push(l));
    const shown = new Set<Alert[]>();
    for (let i = 0; i < 30; i++) shown.add(list.update(i * 33, () => clipsAt(i + 1)));
    expect(shown.size).toBe(4); // at 0, 264, 528 and 792 ms
    expect(list.current[0].text).toBe("25 clipped samples since the last reset.");
  });

  it("keeps the same object for an equal list and traces only when the set or a severity changes", () => {
    const lines: string[] = [];
    const list = new AlertList((l) => lines.push(l));
    const first = list.update(0, () => clipsAt(1));
    expect(list.update(300, () => clipsAt(1))).toBe(first);
    const more = list.update(600, () => clipsAt(2));
    expect(more).not.toBe(first);
    expect(more[0].text).toBe("2 clipped samples since the last reset.");
    list.update(900, () => computeAlerts(inputs({ clips: 2, maxTruePeak: 2 })));
    list.update(1200, () => []);
    expect(lines).toEqual([
      "alerts: clips 1 clipped sample since the last reset.",
      "alerts: truepeak True peak +6.0 dBTP, over the 0.0 dBTP ceiling. | clips 2 clipped samples since the last reset.",
      "alerts: none",
    ]);
  });
});

describe("jumping to the panel", () => {
  it.each([
    ["Phase, L to R", "phase", "phase", null],
    ["Phase, low-end sum", "phase", "phase", null],
    ["Bands", "bands", "bands", null],
    ["Loudness, true peak", "loudness", "loudness", null],
    ["Key", "key", "key", null],
    ["Depth & competition", "depth", "depth", null],
    ["Landscape", "depth", "depth", null],
    ["EQ", "depth", "depth", null],
    ["Space, Crowd", "analyser", "analyser", "space"],
    ["Spectrum, presence", "analyser", "analyser", "spectrum"],
    ["Stage", "analyser", "analyser", null],
  ])("%s", (where, tab, card, display) => {
    expect(jumpFor(where)).toEqual({ tab, card, display });
  });
});

describe("the alerts and the Loudness card at the limits", () => {
  const card = (maxDb: number, lufsI = -14) => {
    const r = { ...defaultMetersFrame(), lufsI, maxTruePeak: Math.pow(10, maxDb / 20) };
    const t = chosenTarget("spotify") as ChosenTarget;
    return { status: targetVerdict(t, r).status, cells: statCells(r, 0, t) };
  };
  const numberIn = (text: string, pattern: RegExp) => Number(pattern.exec(text)?.[1]);

  it.each([-1.2, -1.04, -1.0, -0.999, -0.96, -0.951, -0.9, 0.2])("a maximum true peak of %f dBTP against a -1 dBTP ceiling", (maxDb) => {
    const alert = find(inputs({ maxTruePeak: Math.pow(10, maxDb / 20) }, { target: spotify }), "truepeak");
    const { status, cells } = card(maxDb);
    const peakCell = cells.find((c) => c.label === "True peak")!;
    const over = maxDb > -1;
    expect(alert !== undefined).toBe(over);
    expect(status.includes("true peak over")).toBe(over);
    expect(peakCell.hot).toBe(over);
    // Every number shown sits on the side of the ceiling its verdict says.
    expect(numberIn(peakCell.unit, /max ([-+\d.]+)/) > -1).toBe(over);
    if (alert) expect(numberIn(alert.text, /True peak ([-+\d.]+)/)).toBeGreaterThan(-1);
    if (over) expect(numberIn(status, /over by ([\d.]+)/)).toBeGreaterThan(0);
  });

  it.each([-15.2, -15.04, -15, -14.96, -13.04, -13, -12.96, -12.8])("an integrated %f LUFS against -14 ± 1", (lufsI) => {
    const { status, cells } = card(-3, lufsI);
    const integrated = cells.find((c) => c.label === "Integrated")!;
    const off = Math.abs(lufsI + 14) > 1;
    expect(status === "on target").toBe(!off);
    expect(integrated.hot).toBe(off);
    expect(Math.abs(numberIn(integrated.value, /([-\d.]+)/) + 14) > 1).toBe(off);
    expect(Math.abs(numberIn(integrated.unit, /([-+\d.]+) vs target/)) > 1).toBe(off);
    if (off) expect(numberIn(status, /([\d.]+) LU too/)).toBeGreaterThan(1);
  });
});
