import { memo, useEffect, useRef } from "react";
import type { MetersFrame } from "../../bridge/frames";
import { metersStore } from "../../bridge/stores";
import { drawWave } from "../../bridge/drawDemand";
import { palette, paletteVersion, rgba, type Palette } from "../../kit/colours";
import { StaticLayer, useCanvasDisplay } from "../../kit/useCanvas";
import { beginRegion, coveringRect, meetRect, RepaintRegion } from "../../kit/repaintRegion";
import { pickLeft, pickMid, pickRight, pickSide, wavePath, type Pick, type WavePath } from "./waveColumns";
import type { WaveView as WaveMode } from "../../kit/displayState";
import { traceWidth } from "../../kit/traceWidth";
import { AdditiveTraces } from "../../kit/additiveTraces";
import { ScratchFloats } from "../../kit/scratchFloats";

export interface WaveViewProps {
  view: WaveMode;
  zoom: number;
  hold: boolean;
}

/** What the wave view draws from a meters frame. */
export interface WaveData {
  wave: Float32Array;
  waveRef: Float32Array;
  windowMs: number;
  beats: number;
  anchored: boolean;
  refActive: boolean;
}

export function waveData(m: MetersFrame): WaveData {
  return { wave: m.wave, waveRef: m.waveRef, windowMs: m.waveMs, beats: m.waveBeats, anchored: m.waveAnchored, refActive: m.refActive };
}

export function timeLabel(ms: number): string {
  if (ms >= 1000) {
    const s = ms / 1000;
    return `${Number.isInteger(s) ? s : s.toFixed(1)}s`;
  }
  return ms >= 10 ? `${Math.round(ms)}ms` : `${ms.toFixed(1)}ms`;
}

const noStores: never[] = [];

/** The wave display: reads the newest meters frame when it draws (or the one Hold froze). */
export const WaveView = memo(function WaveView(props: WaveViewProps) {
  const held = useRef<MetersFrame | null>(null);
  if (!props.hold) held.current = null;
  else if (!held.current) held.current = metersStore.get();
  const layers = useRef({
    under: new StaticLayer(),
    over: new StaticLayer(),
    region: new RepaintRegion(),
    traces: new AdditiveTraces(),
    points: new ScratchFloats(),
  });

  // Held, it draws the frame it froze: the frames need not carry the wave meanwhile.
  useEffect(() => (props.hold ? undefined : drawWave()), [props.hold]);

  const ref = useCanvasDisplay(
    "wave",
    (ctx, W, H, dpr) => draw(ctx, W, H, dpr, props, waveData(held.current ?? metersStore.get()), layers.current),
    props.hold ? noStores : [metersStore],
    [props.view, props.zoom, props.hold],
  );

  return (
    <div className="display display--wave">
      <div className="display__plot">
        <canvas ref={ref} className="display__canvas" data-display="wave" />
        {props.hold && <span className="display__hold">HOLD</span>}
      </div>
    </div>
  );
});

interface Geometry {
  left: number;
  right: number;
  top: number;
  bottom: number;
  width: number;
  height: number;
  y0: number;
  scale: number;
}

function geometry(W: number, H: number, dpr: number, zoom: number): Geometry {
  const left = 8 * dpr;
  const right = W - 8 * dpr;
  const top = 8 * dpr;
  const bottom = H - 18 * dpr;
  const height = bottom - top;
  return { left, right, top, bottom, width: right - left, height, y0: top + height / 2, scale: (height / 2) * 0.94 * zoom };
}

function legendFor(view: WaveMode, refActive: boolean, c: Palette): [string, string][] {
  if (view === "lr") return [["L", rgba(c.peri)], ["R", rgba(c.purple)]];
  if (view === "ms") return [["Mid", rgba(c.peri)], ["Side", rgba(c.purple)]];
  return [["Main", rgba(c.peri)], [refActive ? "Ref" : "Ref (none)", rgba(c.ref)]];
}

// Fill, grid, beat lines and time labels: everything under the traces.
function paintUnder(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, g: Geometry, d: WaveData, c: Palette) {
  const { left, right, top, bottom, width, y0, scale } = g;
  ctx.fillStyle = rgba(c.navy2);
  ctx.fillRect(0, 0, W, H);

  ctx.strokeStyle = rgba(c.peri, 0.1);
  ctx.lineWidth = dpr;
  ctx.beginPath();
  for (let i = 0; i <= 10; i++) {
    const x = left + (width * i) / 10;
    ctx.moveTo(x, top);
    ctx.lineTo(x, bottom);
  }
  for (const a of [-1, -0.5, 0.5, 1]) {
    const y = y0 - a * scale;
    if (y < top || y > bottom) continue;
    ctx.moveTo(left, y);
    ctx.lineTo(right, y);
  }
  ctx.stroke();
  ctx.strokeStyle = rgba(c.ink, 0.28);
  ctx.beginPath();
  ctx.moveTo(left, y0);
  ctx.lineTo(right, y0);
  ctx.stroke();

  const mono = `${9.5 * dpr}px Cascadia Code, Consolas, monospace`;
  if (d.beats > 0) {
    ctx.strokeStyle = rgba(c.peri, 0.35);
    ctx.setLineDash([3 * dpr, 3 * dpr]);
    ctx.beginPath();
    for (let i = 1; i < d.beats; i++) {
      const x = left + (width * i) / d.beats;
      ctx.moveTo(x, top);
      ctx.lineTo(x, bottom);
    }
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = rgba(c.ink, 0.55);
    ctx.font = mono;
    ctx.textAlign = "left";
    ctx.textBaseline = "bottom";
    ctx.fillText(d.anchored ? "beat" : "beat (waiting for a full span)", left + 4 * dpr, bottom - 4 * dpr);
  }

  ctx.fillStyle = rgba(c.inkDim, 0.75);
  ctx.font = mono;
  ctx.textBaseline = "top";
  const labelY = bottom + 4 * dpr;
  ctx.textAlign = "left";
  ctx.fillText("0", left, labelY);
  ctx.textAlign = "center";
  ctx.fillText(timeLabel(d.windowMs / 2), left + width / 2, labelY);
  ctx.textAlign = "right";
  ctx.fillText(timeLabel(d.windowMs), right, labelY);
}

// Legend and zoom: drawn over the traces.
function paintOver(ctx: CanvasRenderingContext2D, dpr: number, g: Geometry, legend: [string, string][], zoom: number, c: Palette) {
  ctx.font = `${10 * dpr}px Cascadia Code, Consolas, monospace`;
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  let x = g.left + 4 * dpr;
  const y = g.top + 8 * dpr;
  for (const [name, colour] of legend) {
    ctx.fillStyle = colour;
    ctx.fillRect(x, y - 1.5 * dpr, 10 * dpr, 3 * dpr);
    ctx.fillStyle = rgba(c.inkDim);
    ctx.fillText(name, x + 14 * dpr, y);
    x += (28 + 6.5 * name.length) * dpr;
  }
  if (zoom !== 1) {
    ctx.fillStyle = rgba(c.inkDim, 0.8);
    ctx.textAlign = "right";
    ctx.textBaseline = "bottom";
    ctx.fillText(`${zoom}x`, g.right - 4 * dpr, g.bottom - 4 * dpr);
  }
}

function draw(
  ctx: CanvasRenderingContext2D,
  W: number,
  H: number,
  dpr: number,
  p: WaveViewProps,
  d: WaveData,
  layers: { under: StaticLayer; over: StaticLayer; region: RepaintRegion; traces: AdditiveTraces; points: ScratchFloats },
) {
  const c = palette();
  const g = geometry(W, H, dpr, p.zoom);
  const legend = legendFor(p.view, d.refActive, c);
  const staticKey = [paletteVersion(), dpr, p.zoom, d.beats, d.anchored, d.windowMs].join("|");
  const overKey = [paletteVersion(), dpr, p.zoom, legend.map((l) => l[0]).join(",")].join("|");
  const under = layers.under.get(staticKey, W, H, (lc) => paintUnder(lc, W, H, dpr, g, d, c));
  const over = layers.over.get(overKey, W, H, (lc) => paintOver(lc, dpr, g, legend, p.zoom, c));

  const traces: { path: WavePath; colour: string }[] = [];
  const add = (data: Float32Array, pick: Pick, colour: string) => {
    const path = wavePath(data, pick, g.width, layers.points, `trace${traces.length}`);
    if (path.length >= 2) traces.push({ path, colour });
  };
  if (p.view === "lr") {
    add(d.wave, pickRight, rgba(c.purple, 0.95));
    add(d.wave, pickLeft, rgba(c.peri, 0.95));
  } else if (p.view === "ms") {
    add(d.wave, pickSide, rgba(c.purple, 0.95));
    add(d.wave, pickMid, rgba(c.peri, 0.95));
  } else {
    if (d.refActive && d.waveRef.length >= 4) add(d.waveRef, pickMid, rgba(c.ref, 0.95));
    add(d.wave, pickMid, rgba(c.peri, 0.95));
  }

  // The traces span the plot's width but often a strip of its height: only that strip repaints.
  const lineWidth = traceWidth(1.1, dpr);
  let high = Infinity;
  let low = -Infinity;
  for (const { path } of traces) {
    for (let i = 0; i < path.length; i++) {
      const y = g.y0 - path.ys[i] * g.scale;
      if (y < high) high = y;
      if (y > low) low = y;
    }
  }
  const plot = { x: g.left, y: g.top, w: g.width, h: g.height };
  // A stroke with bevelled joins reaches past its points by half its width, plus a pixel of smoothing.
  const reach = lineWidth / 2 + 1;
  // The traces are drawn clipped to the plot: what they reach past it never changes.
  const plotPixels = coveringRect(g.left, g.top, g.right, g.bottom, 0, W, H);
  const reached = traces.length ? coveringRect(g.left, high, g.right, low, reach, W, H) : null;
  const moving = reached && plotPixels ? meetRect(reached, plotPixels) : null;
  const region = layers.region.next([staticKey, overKey, p.view, W, H].join("#"), moving, W, H);
  if (!region) return;

  beginRegion(ctx, under, region);
  const lines = traces.map(({ path, colour }) => ({
    colour,
    path: (c: CanvasRenderingContext2D) => {
      c.moveTo(g.left + path.xs[0], g.y0 - path.ys[0] * g.scale);
      for (let i = 1; i < path.length; i++) c.lineTo(g.left + path.xs[i], g.y0 - path.ys[i] * g.scale);
    },
  }));
  layers.traces.add(ctx, region, plot, lineWidth, lines);
  ctx.restore();

  if (over && meetRect(region, plot)) {
    // Only the strips that hold anything: the legend row and the zoom corner.
    const row = Math.ceil(16 * dpr);
    const strips = [{ x: 0, y: g.top, w: W, h: row }];
    if (p.zoom !== 1) {
      const corner = Math.ceil(40 * dpr);
      strips.push({ x: W - corner, y: g.bottom - row, w: corner, h: row });
    }
    for (const strip of strips) {
      const r = meetRect(strip, region);
      if (r) ctx.drawImage(over, r.x, r.y, r.w, r.h, r.x, r.y, r.w, r.h);
    }
  }
}
