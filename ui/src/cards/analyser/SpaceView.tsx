import { memo, useRef, type PointerEvent, type WheelEvent } from "react";
import type { SpectrumFrame } from "../../bridge/frames";
import { spectrumStore } from "../../bridge/stores";
import { palette, paletteVersion, rgba, type Palette } from "../../kit/colours";
import { StaticLayer, useCanvasDisplay } from "../../kit/useCanvas";
import { beginRegion, meetRect, RepaintRegion, type PixelRect } from "../../kit/repaintRegion";
import { crowdLabels } from "./crowdLabels";
import { useSampled } from "../../kit/useSampled";
import {
  cellIndex,
  crowdGrid,
  CROWD_COLUMNS,
  CROWD_ROWS,
  fightsOf,
  freeRuns,
  rowEdges,
  type CrowdGrid,
  type Fight,
  type FreeRun,
} from "../../measures/crowd";
import { DotLayer, type LightBuffer } from "./dotRaster";
import { binTables, dotInto, frequencyAtY, GUIDE_BOXES, SPACE_FULL, spaceTicks, tiltedFloor, yOfFrequency, type DotStyle } from "./spaceMath";
import { wheelZoom, zoneOf } from "./spectrumMath";
import type { PlotKey } from "./SpectrumView";
import { plotBox } from "./plotBox";

export interface SpaceViewProps {
  showGuide: boolean;
  /** The Spectrum view's Ref toggle. */
  showRef: boolean;
  showCrowd: boolean;
  refIsPeer: boolean;
  hold: boolean;
  hoverHz: number | null;
  onHover(hz: number | null): void;
  hiddenPeers: string[];
  range: [number, number];
  onRange(range: [number, number]): void;
  /** This instance is the mix bus: the others are its stems, so no fights are judged. */
  bus: boolean;
}

const INSET = { left: 34, right: 34, top: 10, bottom: 18 };
const FULL_OCTAVES = Math.log2(20000 / 30);

interface CrowdView {
  grid: CrowdGrid;
  fights: Fight[];
  free: FreeRun[];
}

function crowdOf(p: SpaceViewProps, f: SpectrumFrame | null): CrowdView | null {
  if (!p.showCrowd || !f || !f.spaceL || !f.spaceR) return null;
  const grid = crowdGrid(f, p.showRef && !p.refIsPeer, p.hiddenPeers);
  return { grid, fights: p.bus ? [] : fightsOf(grid).slice(0, 2), free: freeRuns(grid) };
}

/** Legend and verdict lines of the Space view. */
export function spaceKey(p: SpaceViewProps, f: SpectrumFrame | null, c: Palette): PlotKey {
  const legend: PlotKey["legend"] = [{ label: "Main", colour: rgba(c.peri) }];
  if (p.showRef && f?.spaceRefL) legend.push({ label: "Ref", colour: rgba(c.ref) });
  if (p.showCrowd) legend.push({ label: "Fight", colour: rgba(c.orange, 0.5) });
  const verdicts: PlotKey["verdicts"] = [];
  const crowd = crowdOf(p, f);
  if (p.showCrowd && f) {
    const peers = f.peerTraces.length > 0;
    if (crowd && crowd.fights.length) verdicts.push({ text: `fight: ${crowd.fights.map((x) => x.label).join(" · ")}`, warn: true });
    if (p.bus && peers) verdicts.push({ text: "mix bus: the others are stems of this mix, so no fights are judged here", warn: false });
    if (crowd && crowd.free.length) verdicts.push({ text: `free: ${crowd.free.map((r) => r.label).join(" · ")}`, warn: false });
    if (verdicts.length === 0 && f.spaceL) {
      verdicts.push({ text: peers ? "no fights right now" : "play something; add Kestrine to other tracks to see fights", warn: false });
    }
  }
  return { legend, info: "", verdicts };
}

function hoverText(hz: number): string {
  const freq = hz < 1000 ? `${Math.round(hz)} Hz` : `${(hz / 1000).toFixed(hz >= 10000 ? 0 : 1)} kHz`;
  return `${freq} · ${zoneOf(hz)}`;
}

const noStores: never[] = [];

/** Frequency (up) by stereo position (across): every bin of this instance's left and right spectra. */
export const SpaceView = memo(function SpaceView(p: SpaceViewProps) {
  const held = useRef<SpectrumFrame | null | undefined>(undefined);
  if (!p.hold) held.current = undefined;
  else if (held.current === undefined) held.current = spectrumStore.get();
  const shownFrame = () => (held.current !== undefined ? held.current : spectrumStore.get());
  const layers = useRef<SpaceLayers>({ scales: new StaticLayer(), guides: new StaticLayer(), dots: new DotLayer(), region: new RepaintRegion() });

  const ref = useCanvasDisplay(
    "space",
    (ctx, W, H, dpr) => draw(ctx, W, H, dpr, p, shownFrame(), layers.current),
    p.hold ? noStores : [spectrumStore],
    Object.values(p),
  );

  const plotKey = useSampled(
    spectrumStore,
    () => spaceKey(p, shownFrame(), palette()),
    (k) => JSON.stringify(k),
    [p.showRef, p.showCrowd, p.refIsPeer, p.hiddenPeers, p.bus, p.hold],
  );

  const plotFrequency = (e: { clientY: number; currentTarget: HTMLCanvasElement }): number | null => {
    const rect = e.currentTarget.getBoundingClientRect();
    const y = e.clientY - rect.top;
    const height = rect.height - INSET.top - INSET.bottom;
    if (y < INSET.top || y > INSET.top + height || height <= 0) return null;
    return frequencyAtY(y, p.range, INSET.top, height);
  };
  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => p.onHover(plotFrequency(e));
  const onWheel = (e: WheelEvent<HTMLCanvasElement>) => {
    const f = plotFrequency(e);
    if (f === null) return;
    const next = wheelZoom({ low: p.range[0], high: p.range[1] }, f, e.deltaY, { low: SPACE_FULL[0], high: SPACE_FULL[1] });
    if (next) p.onRange([next.low, next.high]);
  };

  return (
    <div className="display display--space">
      <div className="plot-key">
        {plotKey.legend.map((item, i) => (
          <span key={i} className="plot-key__item">
            <span className="plot-key__swatch" style={{ background: item.colour }} />
            {item.label}
          </span>
        ))}
      </div>
      <div className="display__plot">
        <canvas
          ref={ref}
          className="display__canvas"
          data-display="space"
          aria-label="Space: frequency by stereo position"
          onPointerMove={onPointerMove}
          onPointerLeave={() => p.onHover(null)}
          onWheel={onWheel}
          onDoubleClick={() => p.onRange(SPACE_FULL)}
        />
        {p.hold && <span className="display__hold">HOLD</span>}
      </div>
      <div className="plot-verdicts" aria-live="polite">
        {plotKey.verdicts.map((v, i) => (
          <p key={i} className={v.warn ? "plot-verdict plot-verdict--warn" : "plot-verdict"}>
            {v.text}
          </p>
        ))}
      </div>
    </div>
  );
});

type Box = ReturnType<typeof plotBox>;

function draw(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, p: SpaceViewProps, f: SpectrumFrame | null, layers: SpaceLayers) {
  const c = palette();
  const box = plotBox(W, H, dpr, INSET);
  const { left, right, top, bottom, width, height, centre } = box;
  if (width <= 0 || height <= 0) {
    ctx.clearRect(0, 0, W, H);
    layers.region.forget();
    return;
  }
  const y = (hz: number) => yOfFrequency(hz, p.range, top, height);
  const x = (pan: number) => centre + Math.max(-1, Math.min(1, pan)) * (width / 2);
  const mono = `${9.5 * dpr}px Cascadia Code, Consolas, monospace`;
  const sans = `${9.5 * dpr}px Segoe UI, system-ui, sans-serif`;
  const key = [paletteVersion(), dpr, p.range[0], p.range[1]].join("|");
  const scales = layers.scales.get(key, W, H, (lc) => paintScales(lc, W, H, dpr, box, p.range, y, x, c));
  const guides = p.showGuide ? layers.guides.get(`${key}|${W}|${H}`, W, H, (lc) => paintGuides(lc, dpr, box, y, x, sans)) : null;
  const crowd = crowdOf(p, f);

  // Dots add up their light (reference first, then this instance): gathered per pixel in a
  // buffer over the plot and put on as one image. They are what moves from frame to frame; the
  // rest repaints only when it changes.
  const origin = { x: Math.floor(left), y: Math.floor(top) };
  let dots: PixelRect | null = null;
  if (f) {
    const pxPerOctave = height / dpr / FULL_OCTAVES;
    const light = layers.dots.begin(Math.ceil(right) - origin.x, Math.ceil(bottom) - origin.y, 2);
    const binHz = f.sampleRate / f.spaceBlock;
    if (p.showRef && f.spaceRefL && f.spaceRefR) gatherDots(light, 0, f.spaceRefL, f.spaceRefR, binHz, pxPerOctave, dpr, box, origin, p.range);
    if (f.spaceL && f.spaceR) gatherDots(light, 1, f.spaceL, f.spaceR, binHz, pxPerOctave, dpr, box, origin, p.range);
    const [dx, dy, dw, dh] = light.dirty();
    if (dw > 0 && dh > 0) dots = { x: origin.x + dx, y: origin.y + dy, w: dw, h: dh };
  }
  const sceneKey = [key, W, H, p.showGuide, p.hoverHz, crowd ? crowdKey(crowd) : ""].join("#");
  const region = layers.region.next(sceneKey, dots, W, H);
  if (!region) return;

  beginRegion(ctx, scales, region);
  ctx.beginPath();
  ctx.rect(left, top, width, height);
  ctx.clip();

  if (crowd) {
    const colW = width / CROWD_COLUMNS.length;
    const clampY = (v: number) => Math.max(top, Math.min(bottom, v));
    const cellRect = (row: number, column: number) => {
      const [lo, hi] = rowEdges(row);
      const y0 = clampY(y(lo));
      const y1 = clampY(y(hi));
      return { x: left + column * colW, y: y1, w: colW, h: y0 - y1 };
    };
    for (let row = 0; row < CROWD_ROWS; row++) {
      for (let column = 0; column < CROWD_COLUMNS.length; column++) {
        const count = crowd.grid.counts[cellIndex(row, column)];
        if (count === 0) continue;
        const r = meetRect(cellRect(row, column), region);
        if (!r) continue; // outside the zoom (collapsed) or outside what repaints
        ctx.fillStyle = count >= 2 ? rgba(c.orange, Math.min(0.55, 0.18 + 0.14 * (count - 1))) : rgba(c.peri, 0.06);
        ctx.fillRect(r.x, r.y, r.w, r.h);
      }
    }
    ctx.font = mono;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    const labels = crowdLabels(crowd.fights, crowd.free, cellRect, (t) => ctx.measureText(t).width, 12 * dpr, { x: left, y: top, w: width, h: height });
    for (const l of labels) {
      if (!meetRect(l.box, region)) continue;
      ctx.fillStyle = l.kind === "fight" ? rgba(c.orange, 0.95) : rgba(c.inkDim, 0.8);
      ctx.fillText(l.text, l.box.x + l.box.w / 2, l.box.y + l.box.h / 2);
    }
  }

  if (guides) ctx.drawImage(guides, region.x, region.y, region.w, region.h, region.x, region.y, region.w, region.h);
  if (dots) layers.dots.drawOnto(ctx, origin.x, origin.y, [c.ref, c.peri]);
  ctx.restore();

  if (p.hoverHz !== null && p.hoverHz >= p.range[0] && p.hoverHz <= p.range[1]) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(region.x, region.y, region.w, region.h);
    ctx.clip();
    const hy = y(p.hoverHz);
    ctx.strokeStyle = rgba(c.ink, 0.7);
    ctx.lineWidth = dpr;
    ctx.setLineDash([4 * dpr, 3 * dpr]);
    ctx.beginPath();
    ctx.moveTo(left, hy);
    ctx.lineTo(right, hy);
    ctx.stroke();
    ctx.setLineDash([]);
    const label = hoverText(p.hoverHz);
    ctx.font = mono;
    const tw = ctx.measureText(label).width + 10 * dpr;
    const by = Math.max(top, Math.min(bottom - 16 * dpr, hy - 8 * dpr));
    ctx.fillStyle = rgba(c.navy2, 0.9);
    ctx.fillRect(right - tw, by, tw, 16 * dpr);
    ctx.fillStyle = rgba(c.ink);
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    ctx.fillText(label, right - tw + 5 * dpr, by + 8 * dpr);
    ctx.restore();
  }
}

/** Everything of the crowd layer that shows: a change repaints the whole view. */
function crowdKey(crowd: CrowdView): string {
  return JSON.stringify([Array.from(crowd.grid.counts), crowd.fights.map((f) => [f.row, f.column, f.count, f.names]), crowd.free.map((r) => [r.column, r.fromRow, r.toRow])]);
}

/** What the Space canvas keeps between draws. */
interface SpaceLayers {
  scales: StaticLayer;
  guides: StaticLayer;
  dots: DotLayer;
  region: RepaintRegion;
}

/**
 * Adds one spectrum pair's dots to a layer of the light buffer, whose pixel (0, 0) is the plot's
 * top-left corner `origin` (device pixels). Bins outside the zoom are skipped.
 */
function gatherDots(
  light: LightBuffer,
  layer: number,
  left: ArrayLike<number>,
  right: ArrayLike<number>,
  binHz: number,
  pxPerOctave: number,
  dpr: number,
  box: Box,
  origin: { x: number; y: number },
  range: readonly [number, number],
) {
  if (!(binHz > 0)) return;
  const t = binTables(binHz, Math.min(left.length, right.length));
  const floor = tiltedFloor(left, right, t);
  if (floor === null) return;
  // y of a bin: the zoom range mapped logarithmically from the bottom of the plot to its top.
  const yScale = box.height / Math.log(range[1] / range[0]);
  const yBase = box.top + box.height + Math.log(range[0]) * yScale - origin.y;
  const xCentre = box.centre - origin.x;
  const xHalf = box.width / 2;
  const densityScale = pxPerOctave * binHz / Math.LN2;
  const dot = scratchDot;
  for (let k = t.first; k < t.end; k++) {
    const hz = t.hz[k];
    if (hz < range[0]) continue;
    if (hz > range[1]) break;
    if (!dotInto(dot, left[k], right[k], t.tilt[k], Math.min(1, densityScale / hz), floor)) continue;
    const pan = dot.pan < -1 ? -1 : dot.pan > 1 ? 1 : dot.pan;
    light.addSquare(layer, xCentre + pan * xHalf, yBase - t.ln[k] * yScale, dot.side * dpr, dot.alpha);
  }
}

const scratchDot: DotStyle = { pan: 0, side: 0, alpha: 0 };

// Fill, grid, axis labels and the centre line: they change only with size, zoom and theme.
function paintScales(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, b: Box, range: readonly [number, number], y: (hz: number) => number, x: (pan: number) => number, c: Palette) {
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
  for (const t of spaceTicks(range, y, 18 * dpr)) {
    ctx.moveTo(b.left, t.y);
    ctx.lineTo(b.right, t.y);
    ctx.fillText(t.label, b.left - 4 * dpr, t.y);
  }
  for (const pan of [-1, -0.5, 0.5, 1]) {
    ctx.moveTo(x(pan), b.top);
    ctx.lineTo(x(pan), b.bottom);
  }
  ctx.stroke();
  ctx.strokeStyle = rgba(c.ink, 0.25);
  ctx.beginPath();
  ctx.moveTo(x(0), b.top);
  ctx.lineTo(x(0), b.bottom);
  ctx.stroke();
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  ctx.fillText("LEFT", x(-0.85), b.bottom + 4 * dpr);
  ctx.fillText("MONO", x(0), b.bottom + 4 * dpr);
  ctx.fillText("RIGHT", x(0.85), b.bottom + 4 * dpr);
}

function paintGuides(ctx: CanvasRenderingContext2D, dpr: number, b: Box, y: (hz: number) => number, x: (pan: number) => number, font: string) {
  ctx.save();
  ctx.beginPath();
  ctx.rect(b.left, b.top, b.width, b.height);
  ctx.clip();
  ctx.lineWidth = dpr;
  ctx.font = font;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  for (const g of GUIDE_BOXES) {
    const spans: [number, number][] = [g.pan];
    if (g.mirrored) spans.push([-g.pan[1], -g.pan[0]]);
    const yTop = y(g.high);
    const yBottom = y(g.low);
    for (const [a, z] of spans) {
      const x0 = x(a);
      const x1 = x(z);
      ctx.globalAlpha = 0.55;
      ctx.strokeStyle = g.colour;
      ctx.beginPath();
      ctx.roundRect(x0, yTop, x1 - x0, yBottom - yTop, 4 * dpr);
      ctx.stroke();
      if (yTop >= b.top && yTop <= b.bottom) {
        ctx.globalAlpha = 0.85;
        ctx.fillStyle = g.colour;
        ctx.fillText(g.name, (x0 + x1) / 2, yTop + 12 * dpr);
      }
    }
  }
  ctx.restore();
}
