// The last sixty seconds of momentary, short-term and true peak, drawn once per animation frame
// at most, from the history as it stands when the frame draws.
import { memo, useRef } from "react";
import { palette, paletteVersion, rgba, type Palette } from "../../kit/colours";
import { StaticLayer, useCanvasDisplay } from "../../kit/useCanvas";
import { beginRegion, coveringRect, RepaintRegion } from "../../kit/repaintRegion";
import type { ChosenTarget } from "./loudnessMath";
import { historyRuns, historyX, historyY, HISTORY_FLOOR_DB, HISTORY_WINDOW_MS, SAMPLE_INTERVAL_MS, type HistorySample } from "./loudnessHistory";
import { historySamples, loudnessHistory } from "./loudnessState";

const historySources = [historySamples];

const INSET = { left: 30, right: 6, top: 6, bottom: 14 };
const GRID_DB = [0, -12, -24, -36, -48];

interface Plot {
  left: number;
  right: number;
  top: number;
  bottom: number;
  width: number;
  height: number;
}

function plotOf(W: number, H: number, dpr: number): Plot {
  const left = INSET.left * dpr;
  const right = W - INSET.right * dpr;
  const top = INSET.top * dpr;
  const bottom = H - INSET.bottom * dpr;
  return { left, right, top, bottom, width: Math.max(1, right - left), height: Math.max(1, bottom - top) };
}

function paintBase(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, target: ChosenTarget | null, c: Palette): void {
  const p = plotOf(W, H, dpr);
  const y = (v: number) => p.top + historyY(v) * p.height;
  const mono = `${9.5 * dpr}px Cascadia Code, Consolas, monospace`;
  ctx.fillStyle = rgba(c.navy2);
  ctx.fillRect(0, 0, W, H);

  ctx.strokeStyle = rgba(c.peri, 0.1);
  ctx.lineWidth = dpr;
  ctx.fillStyle = rgba(c.inkDim, 0.75);
  ctx.font = mono;
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  ctx.beginPath();
  for (const v of GRID_DB) {
    const gy = Math.round(y(v)) + 0.5;
    ctx.moveTo(p.left, gy);
    ctx.lineTo(p.right, gy);
    ctx.fillText(String(v), p.left - 4 * dpr, Math.min(Math.max(gy, p.top + 4 * dpr), p.bottom - 4 * dpr));
  }
  ctx.stroke();
  ctx.textBaseline = "top";
  ctx.textAlign = "left";
  ctx.fillText("60s", p.left, p.bottom + 2 * dpr);
  ctx.textAlign = "right";
  ctx.fillText("now", p.right, p.bottom + 2 * dpr);

  if (target) {
    const ty = Math.round(y(target.lufs)) + 0.5;
    ctx.strokeStyle = rgba(c.purple, 0.7);
    ctx.setLineDash([4 * dpr, 4 * dpr]);
    ctx.beginPath();
    ctx.moveTo(p.left, ty);
    ctx.lineTo(p.right, ty);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = rgba(c.purple, 0.9);
    ctx.textAlign = "right";
    ctx.textBaseline = "bottom";
    ctx.fillText(`${target.lufs} LUFS`, p.right - 2 * dpr, ty - 2 * dpr);
  }

  // Legend, top left inside the plot.
  const legend: [string, string][] = [
    ["M", rgba(c.peri, 0.5)],
    ["S", rgba(c.peri, 0.95)],
    ["TP", rgba(c.orange, 0.9)],
  ];
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  let lx = p.left + 6 * dpr;
  const ly = p.top + 8 * dpr;
  for (const [label, colour] of legend) {
    ctx.fillStyle = colour;
    ctx.fillRect(lx, ly - 1.5 * dpr, 9 * dpr, 3 * dpr);
    lx += 12 * dpr;
    ctx.fillStyle = rgba(c.inkDim, 0.9);
    ctx.fillText(label, lx, ly);
    lx += ctx.measureText(label).width + 10 * dpr;
  }
}

/** Along a run; `joined` continues the path already begun rather than starting a new one. */
function trace(ctx: CanvasRenderingContext2D, run: HistorySample[], x: (t: number) => number, y: (v: number) => number, value: (s: HistorySample) => number, joined = false): void {
  run.forEach((s, i) => (i === 0 && !joined ? ctx.moveTo(x(s.t), y(value(s))) : ctx.lineTo(x(s.t), y(value(s)))));
}

/**
 * What the traces cover on the plot (device pixels): from the oldest sample to "now", and from
 * the highest point of any trace down to the lowest. As the traces scroll, every column between
 * the highest and the lowest point may change; below the lowest, the area under the momentary
 * trace is the same in every draw, except where a run starts or stops inside the plot: then the
 * cover reaches down to the floor. A first run whose oldest sample lies within `edgeSlack` of the
 * plot's left edge has its area drawn from the edge (`fromEdge`), so that its start stays put.
 */
export function tracesCover(
  runs: readonly (readonly HistorySample[])[],
  x: (t: number) => number,
  y: (v: number) => number,
  plot: { left: number; right: number; bottom: number },
  edgeSlack: number,
): { left: number; high: number; low: number; fromEdge: boolean } | null {
  if (runs.length === 0) return null;
  const fromEdge = x(runs[0][0].t) - plot.left <= edgeSlack;
  let left = fromEdge ? plot.left : Infinity;
  let high = Infinity;
  let low = -Infinity;
  let endInside = false;
  runs.forEach((run, i) => {
    const first = x(run[0].t);
    const last = x(run[run.length - 1].t);
    left = Math.min(left, first);
    endInside ||= (i > 0 || !fromEdge) || last < plot.right;
    for (const s of run) {
      high = Math.min(high, y(s.m), y(s.s), y(s.tp));
      low = Math.max(low, y(s.m), y(s.s), y(s.tp));
    }
  });
  return { left, high, low: endInside || !(low < plot.bottom) ? plot.bottom : low, fromEdge };
}

// The traces scroll: only what they cover repaints with each sample; the rest of the plot (the
// scale, the empty stretch before the history fills up, the space above and well below the
// traces) repaints only when the size, theme or target changes.
export function drawHistory(
  ctx: CanvasRenderingContext2D,
  W: number,
  H: number,
  dpr: number,
  samples: readonly HistorySample[],
  target: ChosenTarget | null,
  layer: StaticLayer,
  region: RepaintRegion,
): void {
  const c = palette();
  const key = `${paletteVersion()}|${dpr}|${target?.id ?? ""}`;
  const base = layer.get(key, W, H, (lc) => paintBase(lc, W, H, dpr, target, c));
  const newest = samples.at(-1);
  const p = plotOf(W, H, dpr);
  const x = (t: number) => p.left + historyX(t, newest?.t ?? 0) * p.width;
  const y = (v: number) => p.top + historyY(v) * p.height;
  const runs = newest ? historyRuns(samples).filter((r) => r.length >= 2) : [];

  // A full minute's oldest sample lies within a sample or two of the left edge.
  const cover = tracesCover(runs, x, y, p, ((2 * SAMPLE_INTERVAL_MS) / HISTORY_WINDOW_MS) * p.width);
  // The widest line (1.4 px, round joins) reaches half its width past its points.
  const moving = cover ? coveringRect(cover.left, cover.high, p.right, cover.low, 2 * dpr + 1, W, H) : null;
  const paint = region.next(`${key}|${W}x${H}`, moving, W, H);
  if (!paint) return;
  beginRegion(ctx, base, paint);
  if (!runs.length) {
    ctx.restore();
    return;
  }

  ctx.beginPath();
  ctx.rect(p.left, p.top, p.width, p.height);
  ctx.clip();
  ctx.lineJoin = "round";

  // Momentary: an area down to the floor under a thin line. It stops where the repaint does: the
  // web view counts all of a fill as changed, whatever the clip, and below that the area is
  // already there.
  const floor = Math.min(y(HISTORY_FLOOR_DB), paint.y + paint.h);
  ctx.fillStyle = rgba(c.peri, 0.12);
  runs.forEach((run, i) => {
    const start = i === 0 && cover?.fromEdge ? p.left : x(run[0].t);
    ctx.beginPath();
    ctx.moveTo(start, y(run[0].m));
    trace(ctx, run, x, y, (s) => s.m, true);
    ctx.lineTo(x(run[run.length - 1].t), floor);
    ctx.lineTo(start, floor);
    ctx.closePath();
    ctx.fill();
  });
  const line = (colour: string, width: number, value: (s: HistorySample) => number) => {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width * dpr;
    ctx.beginPath();
    for (const run of runs) trace(ctx, run, x, y, value);
    ctx.stroke();
  };
  line(rgba(c.peri, 0.45), 1, (s) => s.m);
  line(rgba(c.peri, 0.95), 1.4, (s) => s.s);
  line(rgba(c.orange, 0.85), 1, (s) => s.tp);
  ctx.restore();
}

/** The history plot, drawn from the history the page keeps whichever tab is shown. */
export const LoudnessHistoryView = memo(function LoudnessHistoryView({ target }: { target: ChosenTarget | null }) {
  const layers = useRef({ base: new StaticLayer(), region: new RepaintRegion() });
  // Only a new sample redraws: the frames in between change nothing on the plot.
  const ref = useCanvasDisplay(
    "history",
    (ctx, W, H, dpr) => drawHistory(ctx, W, H, dpr, loudnessHistory.samples(), target, layers.current.base, layers.current.region),
    historySources,
    [target],
  );
  return (
    <div className="display__plot loudness-history" aria-label="Loudness over the last 60 seconds" role="img">
      <canvas ref={ref} className="display__canvas" data-display="history" />
    </div>
  );
});
