// The Crowd grid: frequency-by-position cells where two or more sources hold real energy, the
// fights among them and the free runs between them. Shared by the Space view and the alerts.
import type { SpectrumFrame } from "../bridge/frames";
import { pointPan } from "./panWidth";
import { BANDS, forEachPoint, power, type PointLayout, type Values } from "./spectrumPoints";

export const CROWD_LOW_HZ = 30;
export const CROWD_HIGH_HZ = 20000;
export const CROWD_ROWS = Math.ceil(2 * Math.log2(CROWD_HIGH_HZ / CROWD_LOW_HZ)); // half an octave each
export const CROWD_COLUMNS = ["hard left", "left", "left of centre", "centre", "right of centre", "right", "hard right"];
const COLS = CROWD_COLUMNS.length;
const SPAN = Math.log(CROWD_HIGH_HZ / CROWD_LOW_HZ);
// A cell counts for a source when it holds energy within 24 dB of the source's fullest cell.
const FILL_SHARE = Math.pow(10, -24 / 10);

export interface CrowdSource {
  name: string;
  left: Values;
  right: Values;
  layout: PointLayout;
}

export interface CrowdGrid {
  /** Sources filling each cell, at row × 7 + column (row 0 lowest, column 0 hard left). */
  counts: Uint8Array;
  names: string[][];
  active: number;
}

/** Frequency of a row position t in 0..1 (t = 1 is the top edge). */
export function rowFrequency(t: number): number {
  return CROWD_LOW_HZ * Math.pow(CROWD_HIGH_HZ / CROWD_LOW_HZ, t);
}

/** Position of a frequency on the grid's axis, 0 at 30 Hz and 1 at 20 kHz. */
export function rowPosition(hz: number): number {
  return Math.log(hz / CROWD_LOW_HZ) / SPAN;
}

export function rowEdges(row: number): [number, number] {
  return [rowFrequency(row / CROWD_ROWS), rowFrequency((row + 1) / CROWD_ROWS)];
}

export function cellIndex(row: number, column: number): number {
  return row * COLS + column;
}

export function columnOf(pan: number): number {
  return Math.max(0, Math.min(COLS - 1, Math.floor(((pan + 1) / 2) * COLS)));
}

export function emptyGrid(): CrowdGrid {
  return { counts: new Uint8Array(CROWD_ROWS * COLS), names: Array.from({ length: CROWD_ROWS * COLS }, () => []), active: 0 };
}

/** The grid of a list of sources. */
export function crowdGridOf(sources: readonly CrowdSource[]): CrowdGrid {
  const grid = emptyGrid();
  const cells = new Float64Array(CROWD_ROWS * COLS);
  for (const source of sources) {
    cells.fill(0);
    const { first, rows } = pointRows(source.layout, Math.min(source.left.length, source.right.length));
    const { left, right } = source;
    for (let i = 0; i < rows.length; i++) {
      const k = first + i;
      const l = power(left[k]);
      const r = power(right[k]);
      const s = l + r;
      if (!(s >= 1e-11) || !Number.isFinite(s)) continue;
      cells[rows[i] * COLS + columnOf(pointPan(l, r))] += s;
    }
    let largest = 0;
    for (let i = 0; i < cells.length; i++) if (cells[i] > largest) largest = cells[i];
    if (largest < 1e-9) continue;
    grid.active++;
    const floor = largest * FILL_SHARE;
    for (let i = 0; i < cells.length; i++) {
      if (cells[i] >= floor) {
        grid.counts[i]++;
        grid.names[i].push(source.name);
      }
    }
  }
  return grid;
}

// The grid row of each point from 30 Hz to 20 kHz depends only on the layout: kept per layout
// and length, so a frame does not take a logarithm per point.
const rowTables = new Map<string, { first: number; rows: Uint8Array }>();

function pointRows(layout: PointLayout, length: number): { first: number; rows: Uint8Array } {
  const key = layout.kind === "bins" ? `${layout.sampleRate}/${layout.block}/${length}` : `bands/${length}`;
  let table = rowTables.get(key);
  if (!table) {
    const ks: number[] = [];
    const rows: number[] = [];
    forEachPoint(layout, length, CROWD_LOW_HZ, CROWD_HIGH_HZ, (k, hz) => {
      ks.push(k);
      rows.push(Math.min(CROWD_ROWS - 1, Math.floor(rowPosition(hz) * CROWD_ROWS)));
    });
    // Points are consecutive indices, so the first index and a row per point say it all.
    table = { first: ks.length ? ks[0] : 0, rows: Uint8Array.from(rows) };
    if (rowTables.size >= 8) rowTables.clear();
    rowTables.set(key, table);
  }
  return table;
}

/** The sources of a frame: this instance, the reference when included, shown peers and snapshot traces. */
export function crowdSources(frame: SpectrumFrame, includeRef: boolean, hiddenPeers: readonly string[]): CrowdSource[] {
  if (!frame.spaceL || !frame.spaceR) return [];
  const bins: PointLayout = { kind: "bins", sampleRate: frame.sampleRate, block: frame.spaceBlock };
  const out: CrowdSource[] = [{ name: "this", left: frame.spaceL, right: frame.spaceR, layout: bins }];
  if (includeRef && frame.spaceRefL && frame.spaceRefR) out.push({ name: "ref", left: frame.spaceRefL, right: frame.spaceRefR, layout: bins });
  for (const peer of frame.peerTraces) {
    if (peer.bandsL && peer.bandsR && !hiddenPeers.includes(peer.name)) out.push({ name: peer.name, left: peer.bandsL, right: peer.bandsR, layout: BANDS });
  }
  for (const snap of frame.snapshotTraces) {
    if (snap.bandsL && snap.bandsR) out.push({ name: `◎ ${snap.name}`, left: snap.bandsL, right: snap.bandsR, layout: BANDS });
  }
  return out;
}

// One grid per frame and filter: the Space view and the alerts ask for the same one.
const cache = new WeakMap<SpectrumFrame, Map<string, CrowdGrid>>();

export function crowdGrid(frame: SpectrumFrame, includeRef: boolean, hiddenPeers: readonly string[]): CrowdGrid {
  const key = JSON.stringify([includeRef, [...hiddenPeers].sort()]);
  let perFrame = cache.get(frame);
  if (!perFrame) cache.set(frame, (perFrame = new Map()));
  let grid = perFrame.get(key);
  if (!grid) perFrame.set(key, (grid = crowdGridOf(crowdSources(frame, includeRef, hiddenPeers))));
  return grid;
}

/** A frequency rounded to two significant digits: "42", "350", "1.2k", "12k". */
export function edgeText(hz: number): string {
  if (!(hz > 0) || !Number.isFinite(hz)) return "0";
  const digits = Math.floor(Math.log10(hz)) + 1;
  const step = Math.pow(10, Math.max(0, digits - 2));
  const v = Math.round(hz / step) * step;
  if (v >= 1000) return `${Math.round(v / 100) / 10}k`;
  return String(Math.round(v));
}

export function namesText(names: readonly string[]): string {
  if (names.length <= 2) return names.join(" and ");
  return `${names.slice(0, 2).join(", ")} and ${names.length - 2} more`;
}

export interface Fight {
  row: number;
  column: number;
  count: number;
  names: string[];
  label: string;
}

/** Cells held by two or more sources, the most crowded first, then from the lowest row. */
export function fightsOf(grid: CrowdGrid): Fight[] {
  const out: Fight[] = [];
  for (let i = 0; i < grid.counts.length; i++) {
    const count = grid.counts[i];
    if (count < 2) continue;
    const row = Math.floor(i / COLS);
    const column = i % COLS;
    const [low, high] = rowEdges(row);
    const names = grid.names[i];
    out.push({ row, column, count, names, label: `${edgeText(low)}–${edgeText(high)} Hz ${CROWD_COLUMNS[column]} (${namesText(names)})` });
  }
  return out.sort((a, b) => b.count - a.count || a.row - b.row);
}

export interface FreeRun {
  column: number;
  fromRow: number;
  /** One past the last row of the run. */
  toRow: number;
  label: string;
}

// Free runs are looked for between 100 Hz and 12 kHz, where an empty place is worth naming.
const FREE_FROM_ROW = Math.floor(CROWD_ROWS * rowPosition(100));
const FREE_TO_ROW = Math.ceil(CROWD_ROWS * rowPosition(12000));

/** The longest runs of empty cells in one column (ties in column order); none while no source is active. */
export function freeRuns(grid: CrowdGrid, take = 2): FreeRun[] {
  if (grid.active === 0) return [];
  const runs: FreeRun[] = [];
  for (let column = 0; column < COLS; column++) {
    let start = -1;
    for (let row = FREE_FROM_ROW; row <= FREE_TO_ROW; row++) {
      const empty = row < FREE_TO_ROW && grid.counts[cellIndex(row, column)] === 0;
      if (empty && start < 0) start = row;
      if (!empty && start >= 0) {
        const low = rowEdges(start)[0];
        const high = rowEdges(row - 1)[1];
        runs.push({ column, fromRow: start, toRow: row, label: `${edgeText(low)}–${edgeText(high)} ${CROWD_COLUMNS[column]}` });
        start = -1;
      }
    }
  }
  // Array.prototype.sort is stable: equal lengths keep column order.
  return runs.sort((a, b) => b.toRow - b.fromRow - (a.toRow - a.fromRow)).slice(0, take);
}
