// Stage: whole sources placed by pan and depth, the verdict on how they are layered, and where
// their names go. Pure: the view draws what these return.
import type { MetersFrame, SnapshotEntry, SpectrumFrame } from "../../bridge/frames";
import { bandDepthReading, depthReading } from "../../measures/depth";
import { panOf, widthOf } from "../../measures/panWidth";
import { BANDS } from "../../measures/spectrumPoints";

export type StageKind = "this" | "ref" | "peer" | "snapshot";

export interface StageSource {
  name: string;
  colour: string;
  pan: number;
  depth: number;
  level: number;
  kind: StageKind;
}

export interface StageInputs {
  frame: SpectrumFrame | null;
  meters: MetersFrame;
  selfName: string | null;
  selfColour: string | null;
  hiddenPeers: readonly string[];
  overlaySnaps: readonly string[];
  snapshotColour(name: string): string;
}

const finite = (v: number, fallback = 0) => (Number.isFinite(v) ? v : fallback);
const bins = (f: SpectrumFrame) => ({ sampleRate: f.sampleRate, block: f.block });
const spaceBins = (f: SpectrumFrame) => ({ kind: "bins" as const, sampleRate: f.sampleRate, block: f.spaceBlock });

export function stageSources({ frame: f, meters: m, selfName, selfColour, hiddenPeers, overlaySnaps, snapshotColour }: StageInputs): StageSource[] {
  if (!f) return [];
  const out: StageSource[] = [];
  const self = depthReading({
    spectrum: f.avg,
    ...bins(f),
    left: f.spaceL,
    right: f.spaceR,
    spaceBlock: f.spaceBlock,
    peak: Math.max(m.peakL, m.peakR),
    rms: Math.max(m.rmsL, m.rmsR),
  });
  if (self) {
    out.push({
      name: selfName || "this",
      colour: selfColour || "#7c9bff",
      pan: panOf(f.spaceL, f.spaceR, spaceBins(f)),
      depth: self.score,
      level: finite(Math.max(m.rmsL, m.rmsR)),
      kind: "this",
    });
  }
  if (m.refActive && f.ref && m.refSource !== "peer") {
    const ref = depthReading({ spectrum: f.ref, ...bins(f), left: f.spaceRefL, right: f.spaceRefR, spaceBlock: f.spaceBlock, peak: m.refPeak, rms: m.refRms });
    if (ref) {
      out.push({
        name: m.refSource === "snapshot" ? `◎ ${m.refSnapshot}` : "ref",
        colour: "#ff6b35",
        pan: panOf(f.spaceRefL, f.spaceRefR, spaceBins(f)),
        depth: ref.score,
        level: finite(m.refRms),
        kind: "ref",
      });
    }
  }
  for (const peer of f.peerTraces) {
    if (hiddenPeers.includes(peer.name)) continue;
    const reading = bandDepthReading(peer.bands, peer.bandsL, peer.bandsR);
    if (!reading) continue;
    let sum = 0;
    let count = 0;
    for (const db of peer.bands) {
      const p = Math.pow(10, db / 10);
      if (Number.isFinite(p)) {
        sum += p;
        count++;
      }
    }
    out.push({
      name: peer.name,
      colour: peer.colour,
      pan: panOf(peer.bandsL, peer.bandsR, BANDS),
      depth: reading.score,
      level: count > 0 ? Math.sqrt(sum / count) * 40 : 0,
      kind: "peer",
    });
  }
  const listed = new Map<string, SnapshotEntry>(f.snapshot.list.map((e) => [e.name, e]));
  for (const trace of f.snapshotTraces) {
    const entry = listed.get(trace.name);
    if (!entry || !overlaySnaps.includes(trace.name) || trace.avg.length !== f.avg.length) continue;
    const reading = depthReading({ spectrum: trace.avg, ...bins(f), peak: entry.peak, rms: entry.rms, width: widthOf(trace.bandsL, trace.bandsR, BANDS) });
    if (!reading) continue;
    out.push({
      name: `◎ ${trace.name}`,
      colour: snapshotColour(trace.name),
      pan: panOf(trace.bandsL, trace.bandsR, BANDS),
      depth: reading.score,
      level: finite(entry.rms),
      kind: "snapshot",
    });
  }
  return out;
}

export function stageVerdict(sources: readonly StageSource[]): string {
  if (sources.length === 0) return "Play something.";
  if (sources.length === 1) return "Add Kestrine to other tracks, or tick references, to see the landscape.";
  const depths = sources.map((s) => s.depth);
  if (Math.max(...depths) - Math.min(...depths) < 0.15) return "Everything sits at the same depth: one flat plane. Push something back to make room.";
  const forward = sources.filter((s) => s.depth >= 0.6).map((s) => s.name);
  const back = sources.filter((s) => s.depth <= 0.35).map((s) => s.name);
  const parts: string[] = [];
  if (forward.length) parts.push(`forward: ${forward.join(", ")}`);
  if (back.length) parts.push(`back: ${back.join(", ")}`);
  return parts.length ? parts.join(" · ") : "Layered across the middle.";
}

/** Circle radius in CSS pixels: louder and nearer is bigger; small plots shrink it. */
export function stageRadius(level: number, depth: number, plotHeight: number): number {
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  const loud = clamp((20 * Math.log10(Math.max(finite(level), 1e-4)) + 50) / 50, 0, 1);
  return (6 + 16 * loud) * (0.6 + 0.4 * depth) * clamp(plotHeight / 220, 0.5, 1);
}

export interface NameBox {
  x: number;
  y: number;
  width: number;
}

export interface PlacedCircle {
  cx: number;
  cy: number;
  r: number;
}

const NAME_HEIGHT = 12;

/** Whether a name (centred at x, y, one line high) covers part of a circle. */
export function nameCoversCircle(n: NameBox, c: PlacedCircle, unit = 1): boolean {
  const half = (NAME_HEIGHT / 2) * unit;
  const dx = Math.max(n.x - n.width / 2 - c.cx, 0, c.cx - (n.x + n.width / 2));
  const dy = Math.max(n.y - half - c.cy, 0, c.cy - (n.y + half));
  return dx * dx + dy * dy < c.r * c.r;
}

/** Whether two names are too close to read apart. */
export function namesClash(a: NameBox, b: NameBox, unit = 1): boolean {
  return Math.abs(a.y - b.y) < NAME_HEIGHT * unit && Math.abs(a.x - b.x) < (a.width + b.width) / 2 + 4 * unit;
}

/**
 * Where a source's name goes: above its circle, below, further above, further below, right,
 * left, then further out above, below and to the sides; the first that stays inside the plot and
 * clears the names already placed and every circle; else the first clear of the names; else the
 * first. Positions are the text's centre (x) and baseline-middle (y), in the same units as the
 * inputs.
 */
export function placeName(
  cx: number,
  cy: number,
  radius: number,
  width: number,
  top: number,
  bottom: number,
  placed: readonly NameBox[],
  unit = 1,
  circles: readonly PlacedCircle[] = [],
): NameBox {
  const u = unit;
  const right = cx + radius + 4 * u + width / 2;
  const left = cx - radius - 4 * u - width / 2;
  const candidates: NameBox[] = [
    { x: cx, y: cy - radius - 4 * u, width },
    { x: cx, y: cy + radius + 12 * u, width },
    { x: cx, y: cy - radius - 17 * u, width },
    { x: cx, y: cy + radius + 25 * u, width },
    { x: right, y: cy + 4 * u, width },
    { x: left, y: cy + 4 * u, width },
  ];
  for (let k = 1; k <= 6; k++) {
    const step = 13 * u * k;
    candidates.push(
      { x: cx, y: cy - radius - 17 * u - step, width },
      { x: cx, y: cy + radius + 25 * u + step, width },
      { x: right, y: cy + 4 * u - step, width },
      { x: right, y: cy + 4 * u + step, width },
      { x: left, y: cy + 4 * u - step, width },
      { x: left, y: cy + 4 * u + step, width },
    );
  }
  const inside = (c: NameBox) => c.y >= top + 10 * u && c.y <= bottom - 2 * u;
  const clearOfNames = (c: NameBox) => placed.every((p) => !namesClash(p, c, u));
  const clearOfCircles = (c: NameBox) => circles.every((o) => !nameCoversCircle(c, o, u));
  return (
    candidates.find((c) => inside(c) && clearOfNames(c) && clearOfCircles(c)) ??
    candidates.find((c) => inside(c) && clearOfNames(c)) ??
    candidates[0]
  );
}

/** Every source's name, in the order given (back to front), clear of each other and the circles. */
export function placeNames(circles: readonly (PlacedCircle & { width: number })[], top: number, bottom: number, unit = 1): NameBox[] {
  const placed: NameBox[] = [];
  for (const c of circles) placed.push(placeName(c.cx, c.cy, c.r, c.width, top, bottom, placed, unit, circles));
  return placed;
}
