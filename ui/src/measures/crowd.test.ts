import { describe, expect, it } from "vitest";
import type { PeerTrace, SnapshotTrace, SpectrumFrame } from "../bridge/frames";
import { normaliseSpectrum } from "../bridge/frames";
import {
  cellIndex,
  crowdGrid,
  crowdGridOf,
  CROWD_ROWS,
  edgeText,
  emptyGrid,
  fightsOf,
  freeRuns,
  namesText,
  type CrowdSource,
} from "./crowd";
import { BANDS, type PointLayout } from "./spectrumPoints";

// 1 kHz per bin: bin k at k kHz.
const kHzBins: PointLayout = { kind: "bins", sampleRate: 48000, block: 48 };
const SILENT = -200;

/** A centred per-bin source with the given dB at the given kHz bins. */
function binSource(name: string, at: Record<number, number>, pan: "centre" | "left" = "centre"): CrowdSource {
  const left = Array.from({ length: 21 }, (_, k) => at[k] ?? SILENT);
  const right = left.map((v) => (pan === "left" && v > SILENT ? -300 : v));
  return { name, left, right, layout: kHzBins };
}

/** A centred band source with one band (67, at 987 Hz) at 0 dB. */
function bandSource(name: string, db = 0): CrowdSource {
  const bands = Array.from({ length: 120 }, (_, k) => (k === 67 ? db : SILENT));
  return { name, left: bands, right: bands, layout: BANDS };
}

// 1000 Hz and 987 Hz both fall in row 10 (919–1294 Hz); centred sources fill column 3.
const ROW_1K = 10;
const CENTRE = 3;

describe("crowd grid", () => {
  it("has 19 half-octave rows", () => expect(CROWD_ROWS).toBe(19));

  it.each([
    { name: "one source alone", sources: [binSource("this", { 1: 0 })], active: 1, cells: { [cellIndex(ROW_1K, CENTRE)]: 1 } },
    {
      name: "two sources sharing one band",
      sources: [binSource("this", { 1: 0 }), bandSource("Bass")],
      active: 2,
      cells: { [cellIndex(ROW_1K, CENTRE)]: 2 },
    },
    {
      name: "the same band at different positions",
      sources: [binSource("this", { 1: 0 }, "left"), bandSource("Bass")],
      active: 2,
      cells: { [cellIndex(ROW_1K, 0)]: 1, [cellIndex(ROW_1K, CENTRE)]: 1 },
    },
    {
      // Rows 12 (2 kHz) and 14 (4 kHz): only cells within 24 dB of the fullest one count.
      name: "cells more than 24 dB under the fullest",
      sources: [binSource("this", { 1: 0, 2: -23, 4: -25 })],
      active: 1,
      cells: { [cellIndex(ROW_1K, CENTRE)]: 1, [cellIndex(12, CENTRE)]: 1 },
    },
    { name: "a peer below −110 dB", sources: [binSource("this", { 1: 0 }), bandSource("Quiet", -120)], active: 1, cells: { [cellIndex(ROW_1K, CENTRE)]: 1 } },
    { name: "non-finite levels", sources: [binSource("this", { 1: NaN, 2: Infinity })], active: 0, cells: {} },
  ])("$name", ({ sources, active, cells }) => {
    const grid = crowdGridOf(sources);
    expect(grid.active).toBe(active);
    const filled: Record<number, number> = {};
    grid.counts.forEach((c, i) => c > 0 && (filled[i] = c));
    expect(filled).toEqual(cells);
  });

  it("names the fights, most crowded first, then lowest first", () => {
    const grid = crowdGridOf([
      binSource("this", { 1: 0, 2: 0 }),
      bandSource("Bass"),
      binSource("Keys", { 1: 0, 2: 0 }),
      binSource("Pad", { 2: 0 }),
      binSource("Lead", { 2: 0 }),
    ]);
    expect(fightsOf(grid).map((f) => f.label)).toEqual([
      "1.8k–2.6k Hz centre (this, Keys and 2 more)",
      "920–1.3k Hz centre (this, Bass and 1 more)",
    ]);
    const even = crowdGridOf([binSource("this", { 1: 0, 2: 0 }), binSource("Keys", { 1: 0, 2: 0 })]);
    expect(fightsOf(even).map((f) => f.label)).toEqual(["920–1.3k Hz centre (this and Keys)", "1.8k–2.6k Hz centre (this and Keys)"]);
  });

  it("finds no fight for a source alone", () => {
    expect(fightsOf(crowdGridOf([binSource("this", { 1: 0, 2: 0, 4: 0 })]))).toEqual([]);
  });

  it.each([
    { hz: 42.24, text: "42" },
    { hz: 919.16, text: "920" },
    { hz: 1294.24, text: "1.3k" },
    { hz: 14203.76, text: "14k" },
    { hz: 20000, text: "20k" },
    { hz: NaN, text: "0" },
  ])("writes the edge $hz Hz as $text", ({ hz, text }) => expect(edgeText(hz)).toBe(text));

  it.each([
    { names: ["a"], text: "a" },
    { names: ["a", "b"], text: "a and b" },
    { names: ["a", "b", "c"], text: "a, b and 1 more" },
    { names: ["a", "b", "c", "d"], text: "a, b and 2 more" },
  ])("lists $names as $text", ({ names, text }) => expect(namesText(names)).toBe(text));
});

describe("free runs", () => {
  it("names the two longest empty runs between 100 Hz and 12 kHz, ties in column order", () => {
    const grid = emptyGrid();
    grid.active = 1;
    grid.counts.fill(1);
    const clear = (column: number, from: number, to: number) => {
      for (let row = from; row < to; row++) grid.counts[cellIndex(row, column)] = 0;
    };
    clear(0, 0, 3); // below 100 Hz: not looked at
    clear(1, 18, 19); // above 12 kHz: not looked at
    clear(2, 5, 10); // five rows
    clear(5, 12, 15); // three rows
    clear(6, 15, 18); // three rows, up to the end of the span
    expect(freeRuns(grid).map((r) => r.label)).toEqual(["170–920 left of centre", "1.8k–5.1k right"]);
    expect(freeRuns(grid, 3).map((r) => r.label)[2]).toBe("5.1k–14k hard right");
  });

  it("names nothing while no source is active", () => {
    expect(freeRuns(emptyGrid())).toEqual([]);
  });
});

describe("crowd grid of a frame", () => {
  const db = (values: number[]) => Float32Array.from(values);
  const at1k = (v: number) => db(Array.from({ length: 21 }, (_, k) => (k === 1 ? v : SILENT)));
  const band1k = () => db(Array.from({ length: 120 }, (_, k) => (k === 67 ? 0 : SILENT)));
  function frame(over: Partial<SpectrumFrame> = {}): SpectrumFrame {
    const base = normaliseSpectrum({ avg: "AAAAAA==" }, null)!;
    const peer = (name: string): PeerTrace => ({ id: 1, name, colour: "#ffffff", bands: band1k(), bandsL: band1k(), bandsR: band1k() });
    const snap: SnapshotTrace = { name: "Mix A", avg: at1k(0), bandsL: band1k(), bandsR: band1k() };
    return {
      ...base,
      sampleRate: 48000,
      spaceBlock: 48,
      spaceL: at1k(0),
      spaceR: at1k(0),
      spaceRefL: at1k(0),
      spaceRefR: at1k(0),
      peerTraces: [peer("Bass"), peer("Keys")],
      snapshotTraces: [snap],
      ...over,
    };
  }
  const names = (grid: ReturnType<typeof crowdGrid>) => grid.names[cellIndex(ROW_1K, CENTRE)];

  it("takes this instance, the reference when asked, the shown peers and the snapshots", () => {
    expect(names(crowdGrid(frame(), true, []))).toEqual(["this", "ref", "Bass", "Keys", "◎ Mix A"]);
    expect(names(crowdGrid(frame(), false, ["Keys"]))).toEqual(["this", "Bass", "◎ Mix A"]);
  });

  it("has no sources without this instance's left and right spectra", () => {
    expect(crowdGrid(frame({ spaceL: null }), true, []).active).toBe(0);
  });

  it("computes once per frame and filter, whatever the order of the hidden names", () => {
    const f = frame();
    const a = crowdGrid(f, true, ["Keys", "Bass"]);
    expect(crowdGrid(f, true, ["Bass", "Keys"])).toBe(a);
    expect(crowdGrid(f, false, ["Bass", "Keys"])).not.toBe(a);
    expect(crowdGrid(frame(), true, ["Bass", "Keys"])).not.toBe(a);
  });
});
