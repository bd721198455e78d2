import { memo, useRef, type PointerEvent, type WheelEvent } from "react";
import type { SpectrumFrame } from "../../bridge/frames";
import { spectrumStore } from "../../bridge/stores";
import { useSampled } from "../../kit/useSampled";
import { palette, paletteVersion, rgba, snapshotColour, withHexAlpha, type Palette } from "../../kit/colours";
import {
  autoRangeTarget,
  bandCurve,
  overlapBins,
  binLayout,
  layoutCurve,
  type BinLayout,
  compareZones,
  cropCurve,
  curvesReach,
  easeSpan,
  holdRange,
  frequencyAtX,
  frequencyTicks,
  levelTicks,
  sweepWidthOctaves,
  wheelZoom,
  xOfFrequency,
  zoneOf,
  ZONES,
  type LevelSpan,
  type RangeHold,
  type Span,
} from "./spectrumMath";
import { StaticLayer, useCanvasDisplay } from "../../kit/useCanvas";
import { beginRegion, coveringRect, meetRect, RepaintRegion, unionRect, type PixelRect } from "../../kit/repaintRegion";
import type { Scale } from "../../kit/displayState";
import { plotBox } from "./plotBox";
import { traceWidth } from "../../kit/traceWidth";
import { ScratchFloats } from "../../kit/scratchFloats";

export interface SpectrumViewProps {
  scale: Scale;
  showMax: boolean;
  autoRange: boolean;
  rangeDb: number;
  showZones: boolean;
  showPeers: boolean;
  hold: boolean;
  hoverHz: number | null;
  onHover(hz: number | null): void;
  hiddenPeers: string[];
  range: [number, number];
  onRange(range: [number, number]): void;
  showMain: boolean;
  ghost: Float32Array | null;
  band: { hz: number; q: number } | null;
}

/** What one draw works from: the settings and the frame shown. */
export interface SpectrumDrawProps extends SpectrumViewProps {
  frame: SpectrumFrame | null;
  snapshotColour(name: string): string;
}

function drawProps(p: SpectrumViewProps, frame: SpectrumFrame | null): SpectrumDrawProps {
  const listed = frame?.snapshot.list.map((e) => e.name) ?? [];
  return { ...p, frame, snapshotColour: (name) => snapshotColour(listed, name) };
}

const INSET = { left: 34, right: 8, top: 8, bottom: 18 };
const FULL: [number, number] = [20, 20000];

export interface PlotKey {
  legend: { label: string; colour: string }[];
  info: string;
  verdicts: { text: string; warn: boolean }[];
}

/** Legend and verdict lines, derived from what is drawn. */
export function spectrumKey(p: SpectrumDrawProps, c: Palette): PlotKey {
  const f = p.frame;
  const legend: PlotKey["legend"] = [];
  const verdicts: PlotKey["verdicts"] = [];
  if (!f) return { legend, info: "", verdicts };
  const peers = p.showPeers ? f.peerTraces.filter((t) => !p.hiddenPeers.includes(t.name)) : [];
  const overlays = f.snapshotTraces.filter((t) => t.avg.length === f.avg.length);
  const overlapSources = (p.showMain ? 1 : 0) + (f.ref ? 1 : 0) + peers.length;
  if (p.showMain) legend.push({ label: "Main", colour: rgba(c.peri) });
  if (p.showMax) legend.push({ label: "Max", colour: rgba(c.peri) });
  if (f.ref) legend.push({ label: "Ref", colour: rgba(c.ref) });
  if (overlapSources >= 2) legend.push({ label: `Overlap · ${overlapSources}`, colour: rgba(c.purple, 0.6) });
  for (const peer of peers) legend.push({ label: peer.name, colour: peer.colour });
  if (overlays.length >= 2) {
    legend.push({ label: `Envelope · ${overlays.length} refs`, colour: rgba(c.ink, 0.45) });
    const found = compareZones(f.avg, overlays.map((o) => o.avg), f.sampleRate / f.block);
    verdicts.push(
      found.length
        ? { text: `vs refs: ${found.map((v) => v.text).join(" · ")}`, warn: true }
        : { text: "vs refs: inside the envelope", warn: false },
    );
  } else {
    for (const o of overlays) legend.push({ label: `◎ ${o.name}`, colour: p.snapshotColour(o.name) });
  }
  return { legend, info: `${f.block} · ${(f.sampleRate / f.block).toFixed(1)} Hz/bin`, verdicts };
}

function hoverText(f: number, frame: SpectrumFrame | null): string {
  const freq = f < 1000 ? `${Math.round(f)} Hz` : `${(f / 1000).toFixed(f >= 10000 ? 0 : 1)} kHz`;
  let out = `${freq} · ${zoneOf(f)}`;
  if (frame) {
    const k = Math.round(f / (frame.sampleRate / frame.block));
    if (k >= 0 && k < frame.avg.length) out += ` · ${Math.round(frame.avg[k])} dB`;
  }
  return out;
}

const noStores: never[] = [];

/** The spectrum display: reads the newest spectrum frame when it draws (or the one Hold froze). */
export const SpectrumView = memo(function SpectrumView(p: SpectrumViewProps) {
  const held = useRef<SpectrumFrame | null | undefined>(undefined);
  if (!p.hold) held.current = undefined;
  else if (held.current === undefined) held.current = spectrumStore.get();
  const shownFrame = () => (held.current !== undefined ? held.current : spectrumStore.get());
  const levels = useRef<LevelState>({ shown: null, easedFor: null, hold: null });
  const layer = useRef(new StaticLayer());
  const region = useRef(new RepaintRegion());
  const layouts = useRef(new Map<string, BinLayout>());
  const scratch = useRef(new ScratchFloats());

  const ref = useCanvasDisplay(
    "spectrum",
    (ctx, W, H, dpr) => draw(ctx, W, H, dpr, drawProps(p, shownFrame()), levels.current, layer.current, region.current, layouts.current, scratch.current),
    p.hold ? noStores : [spectrumStore],
    Object.values(p),
  );

  // The legend and verdicts follow the frames a few times a second, and are replaced only when
  // their content changes.
  const plotKey = useSampled(
    spectrumStore,
    () => spectrumKey(drawProps(p, shownFrame()), palette()),
    (k) => JSON.stringify(k),
    [p.showMain, p.showMax, p.showPeers, p.hiddenPeers, p.hold],
  );

  const span: Span = { low: p.range[0], high: p.range[1] };
  const plotFrequency = (e: { clientX: number; currentTarget: HTMLCanvasElement }): number | null => {
    const rect = e.currentTarget.getBoundingClientRect();
    const x = e.clientX - rect.left;
    const width = rect.width - INSET.left - INSET.right;
    if (x < INSET.left || x > INSET.left + width) return null;
    return frequencyAtX(x, p.scale, span, INSET.left, width);
  };

  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => p.onHover(plotFrequency(e));
  const onWheel = (e: WheelEvent<HTMLCanvasElement>) => {
    if (p.scale === "lin") return;
    const f = plotFrequency(e);
    if (f === null) return;
    const next = wheelZoom(span, f, e.deltaY);
    if (next) p.onRange([next.low, next.high]);
  };

  return (
    <div className="display display--spectrum">
      <div className="plot-key">
        {plotKey.legend.map((item, i) => (
          <span key={i} className="plot-key__item">
            <span className="plot-key__swatch" style={{ background: item.colour }} />
            {item.label}
          </span>
        ))}
        {plotKey.info && <span className="plot-key__info">{plotKey.info}</span>}
      </div>
      <div className="display__plot">
        <canvas
          ref={ref}
          className="display__canvas"
          data-display="spectrum"
          onPointerMove={onPointerMove}
          onPointerLeave={() => p.onHover(null)}
          onWheel={onWheel}
          onDoubleClick={() => p.onRange(FULL)}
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

function dashedVertical(ctx: CanvasRenderingContext2D, x: number, top: number, bottom: number, colour: string, dash: number[]) {
  ctx.strokeStyle = colour;
  ctx.setLineDash(dash);
  ctx.beginPath();
  ctx.moveTo(x, top);
  ctx.lineTo(x, bottom);
  ctx.stroke();
  ctx.setLineDash([]);
}

function draw(
  ctx: CanvasRenderingContext2D,
  W: number,
  H: number,
  dpr: number,
  p: SpectrumDrawProps,
  levels: LevelState,
  layer: StaticLayer,
  regionState: RepaintRegion,
  layouts: Map<string, BinLayout>,
  scratch: ScratchFloats,
) {
  const c = palette();
  const { left, right, top, bottom, width, height } = plotBox(W, H, dpr, INSET);
  const span: Span = p.scale === "lin" ? { low: 0, high: 20000 } : { low: p.range[0], high: p.range[1] };
  const x = (f: number) => xOfFrequency(f, p.scale, span, left, width);
  const f = p.frame;

  const level = levelSpan(p, levels);
  const y = (db: number) => top + ((level.top - db) / (level.top - level.bottom)) * height;
  const mono = `${9.5 * dpr}px Cascadia Code, Consolas, monospace`;

  const staticKey = [paletteVersion(), dpr, p.scale, span.low, span.high, level.top, level.bottom, p.showZones].join("|");
  const base = layer.get(staticKey, W, H, (lc) => paintScales(lc, W, H, dpr, p, span, level, c));
  const hovering = p.hoverHz !== null && p.hoverHz >= span.low && p.hoverHz <= span.high;
  const band = p.band && p.band.hz > 0 && p.band.q > 0 && p.scale !== "lin" ? p.band : null;
  // The curves are what moves from frame to frame: they are worked out first, and only the part
  // of the plot they reach repaints, unless anything else changed: between the highest and the
  // lowest of their points, and across where they rise above the floor. Below them lies what the
  // fills leave there in every frame; past where they sink under the floor, the bare plot.
  const layoutKey = [p.scale, span.low, span.high, left, width, dpr].join("|");
  const plan = f && f.bins >= 4 && f.avg.length >= 4 ? planCurves(f, p, span, x, dpr, layoutKey, layouts, scratch) : null;
  // The curves' joins are round: the widest stroke (1.4 px) reaches past its points by half its
  // width, and the edge pixel it shades. A mitred join could reach ten times as far, and a curve
  // lying just under the floor, unseen, would then count as reaching into the plot all along.
  const strokeReach = Math.ceil(traceWidth(1.4, dpr) / 2) + 1;
  const reach = plan ? curvesReach(plan.all, y, bottom + strokeReach) : null;
  // The curves are drawn clipped to the plot: what they reach past it never changes.
  const plotPixels = coveringRect(left, top, right, bottom, 0, W, H);
  const reached =
    reach && reach.high < bottom && reach.low > top
      ? coveringRect(reach.x0, reach.high, reach.x1, reach.low, strokeReach, W, H)
      : null;
  const moving = reached && plotPixels ? meetRect(reached, plotPixels) : null;
  // What reaches down to the plot's floor: which of these are drawn is part of the scene.
  const fills = [plan?.main != null, plan?.overlap != null, plan?.ghost != null].join(",");
  // The hover readout changes with the level under the pointer: its box repaints with the curves,
  // and so does its line, drawn whole so that its dashes fall where a whole repaint puts them.
  const hover = hovering && plan && f && p.hoverHz !== null ? hoverBox(ctx, p.hoverHz, f, x, top, right, dpr, mono) : null;
  const hoverPixels = hover
    ? unionRect(
        coveringRect(hover.box.x, hover.box.y, hover.box.x + hover.box.w, hover.box.y + hover.box.h, 1, W, H),
        coveringRect(hover.x, top, hover.x, bottom, 2 * dpr, W, H),
      )
    : null;
  const sceneKey = [staticKey, W, H, hovering && p.hoverHz, band && `${band.hz}/${band.q}`, fills].join("#");
  const region = regionState.next(sceneKey, unionRect(moving, hoverPixels), W, H);
  if (!region) return;
  beginRegion(ctx, base, region);
  ctx.setLineDash([]);
  const shownPlan = plan && region.w < W ? cropPlan(plan, region.x, region.x + region.w) : plan;
  drawCurves(ctx, { left, right, top, bottom, width, height }, region, dpr, p, shownPlan, band, y, x, mono, c);
  ctx.restore();
  if (hover) {
    // Over the plot's edges, but only inside what repaints: outside it the last draw's is there.
    ctx.save();
    ctx.beginPath();
    ctx.rect(region.x, region.y, region.w, region.h);
    ctx.clip();
    dashedVertical(ctx, hover.x, top, bottom, rgba(c.ink, 0.7), [4 * dpr, 3 * dpr]);
    ctx.font = mono;
    ctx.fillStyle = rgba(c.navy2, 0.9);
    ctx.fillRect(hover.box.x, hover.box.y, hover.box.w, hover.box.h);
    ctx.fillStyle = rgba(c.ink);
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    ctx.fillText(hover.label, hover.box.x + 5 * dpr, top + 12 * dpr);
    ctx.restore();
  }
}

/** Where the hover line and its readout go: the box 6 px right of the line, kept inside the plot. */
function hoverBox(ctx: CanvasRenderingContext2D, hz: number, f: SpectrumFrame, x: (f: number) => number, top: number, right: number, dpr: number, font: string) {
  const hx = x(hz);
  const label = hoverText(hz, f);
  ctx.font = font;
  const tw = ctx.measureText(label).width + 10 * dpr;
  const bx = Math.min(hx + 6 * dpr, right - tw);
  return { x: hx, label, box: { x: bx, y: top + 4 * dpr, w: tw, h: 16 * dpr } };
}

interface Curve {
  xs: readonly number[];
  vs: number[];
}

/** Every curve of one draw, in dB, with the x of each point. */
interface CurvePlan {
  peers: { pts: Curve; colour: string }[];
  envelope: { upper: Curve; lower: Curve } | null;
  overlays: { pts: Curve; colour: string }[];
  overlap: Curve | null;
  ref: Curve | null;
  ghost: Curve | null;
  main: Curve | null;
  max: Curve | null;
  all: Curve[];
}

/** How many layouts a spectrum display keeps: a few sizes and spans, each of a few bin counts. */
const MOST_LAYOUTS = 8;

function planCurves(
  f: SpectrumFrame,
  p: SpectrumDrawProps,
  span: Span,
  x: (f: number) => number,
  dpr: number,
  layoutKey: string,
  layouts: Map<string, BinLayout>,
  scratch: ScratchFloats,
): CurvePlan {
  const binHz = f.sampleRate / f.block;
  const lin = p.scale === "lin";
  // Where each bin falls depends on the layout alone: worked out once, not per frame.
  const layoutOf = (n: number) => {
    const key = `${layoutKey}|${binHz}|${n}`;
    let layout = layouts.get(key);
    if (!layout) {
      if (layouts.size >= MOST_LAYOUTS) layouts.clear();
      layout = binLayout(n, binHz, span, lin, x, dpr);
      layouts.set(key, layout);
    }
    return layout;
  };
  const curve = (values: ArrayLike<number>) => layoutCurve(values, layoutOf(values.length));

  const shownPeers = p.showPeers ? f.peerTraces.filter((t) => !p.hiddenPeers.includes(t.name)) : [];
  const peers = shownPeers.map((peer) => ({ pts: bandCurve(peer.bands, span, x), colour: withHexAlpha(peer.colour, "e6") }));

  const snapshots = f.snapshotTraces.filter((t) => t.avg.length === f.avg.length);
  let envelope: CurvePlan["envelope"] = null;
  if (snapshots.length >= 2) {
    const n = f.avg.length;
    const lo = new Float32Array(n);
    const hi = new Float32Array(n);
    for (let k = 0; k < n; k++) {
      let a = Infinity;
      let b = -Infinity;
      for (const o of snapshots) {
        a = Math.min(a, o.avg[k]);
        b = Math.max(b, o.avg[k]);
      }
      lo[k] = a;
      hi[k] = b;
    }
    envelope = { upper: curve(hi), lower: curve(lo) };
  }
  const overlays = snapshots.map((o) => ({ pts: curve(o.avg), colour: withHexAlpha(p.snapshotColour(o.name), envelope ? "70" : "c8") }));

  // Overlap: the per-bin minimum of the shown sources, worked out in arrays kept for the next draw.
  const n = f.avg.length;
  const binned: ArrayLike<number>[] = [];
  if (p.showMain) binned.push(f.avg);
  if (f.ref && f.ref.length === n) binned.push(f.ref);
  const min = overlapBins(binned, shownPeers.map((peer) => peer.bands), n, binHz, scratch);
  const overlap = min ? curve(min) : null;

  const ref = f.ref ? curve(f.ref) : null;
  const ghost = p.ghost && p.ghost.length === f.avg.length ? curve(p.ghost) : null;
  const main = p.showMain ? curve(f.avg) : null;
  const max = p.showMax ? curve(f.peak) : null;
  return withAll({ peers, envelope, overlays, overlap, ref, ghost, main, max });
}

/** The plan with `all`, every curve it draws. */
function withAll(plan: Omit<CurvePlan, "all">): CurvePlan {
  const { peers, envelope, overlays, overlap, ref, ghost, main, max } = plan;
  const all = [...peers.map((c) => c.pts), ...(envelope ? [envelope.upper, envelope.lower] : []), ...overlays.map((c) => c.pts), overlap, ref, ghost, main, max].filter((c): c is Curve => c !== null);
  return { ...plan, all };
}

/** The plan's curves cut to what can show between x0 and x1 (`cropCurve`). */
function cropPlan(plan: CurvePlan, x0: number, x1: number): CurvePlan {
  const crop = (curve: Curve): Curve => cropCurve(curve, x0, x1);
  const cropOrNull = (curve: Curve | null) => (curve ? crop(curve) : null);
  return withAll({
    peers: plan.peers.map((peer) => ({ ...peer, pts: crop(peer.pts) })),
    envelope: plan.envelope ? { upper: crop(plan.envelope.upper), lower: crop(plan.envelope.lower) } : null,
    overlays: plan.overlays.map((o) => ({ ...o, pts: crop(o.pts) })),
    overlap: cropOrNull(plan.overlap),
    ref: cropOrNull(plan.ref),
    ghost: cropOrNull(plan.ghost),
    main: cropOrNull(plan.main),
    max: cropOrNull(plan.max),
  });
}

function drawCurves(
  ctx: CanvasRenderingContext2D,
  box: { left: number; right: number; top: number; bottom: number; width: number; height: number },
  region: PixelRect,
  dpr: number,
  p: SpectrumDrawProps,
  plan: CurvePlan | null,
  band: { hz: number; q: number } | null,
  y: (db: number) => number,
  x: (f: number) => number,
  mono: string,
  c: Palette,
) {
  const { left, right, top, bottom, width, height } = box;
  if (!plan) return;
  ctx.beginPath();
  ctx.rect(left, top, width, height);
  ctx.clip();
  ctx.lineJoin = "round";

  // The areas under the curves stop where the repaint does: the web view counts all of a fill
  // as changed, whatever the clip, and below that they are already there.
  const floor = Math.min(bottom, region.y + region.h);
  const trace = (pts: Curve) => {
    ctx.beginPath();
    pts.xs.forEach((px, i) => (i === 0 ? ctx.moveTo(px, y(pts.vs[i])) : ctx.lineTo(px, y(pts.vs[i]))));
  };
  const stroke = (pts: Curve, colour: string, lw: number, dash: number[] = [], fill?: string) => {
    if (pts.xs.length < 2) return;
    trace(pts);
    if (fill) {
      ctx.save();
      ctx.lineTo(pts.xs[pts.xs.length - 1], floor);
      ctx.lineTo(pts.xs[0], floor);
      ctx.closePath();
      ctx.fillStyle = fill;
      ctx.fill();
      ctx.restore();
      trace(pts);
    }
    ctx.setLineDash(dash.map((d) => d * dpr));
    ctx.strokeStyle = colour;
    ctx.lineWidth = traceWidth(lw, dpr);
    ctx.stroke();
    ctx.setLineDash([]);
  };

  // Sweep band.
  if (band) {
    const w = sweepWidthOctaves(band.q);
    const x0 = Math.max(left, x(Math.max(p.range[0], band.hz * Math.pow(2, -w / 2))));
    const x1 = Math.min(right, x(Math.min(p.range[1], band.hz * Math.pow(2, w / 2))));
    // Only what meets the region is drawn: the web view counts all of a fill as changed.
    const shaded = x1 > x0 ? meetRect({ x: x0, y: top, w: x1 - x0, h: height }, region) : null;
    if (shaded) {
      ctx.fillStyle = rgba(c.orange, 0.1);
      ctx.fillRect(shaded.x, shaded.y, shaded.w, shaded.h);
    }
    const cx = x(band.hz);
    if (cx >= region.x - dpr && cx <= region.x + region.w + dpr) dashedVertical(ctx, cx, top, bottom, rgba(c.orange, 0.55), [2 * dpr, 3 * dpr]);
    const hz = band.hz;
    const freq = hz >= 1000 ? `${(hz / 1000).toFixed(hz >= 10000 ? 0 : 1)}k` : `${Math.round(hz)}`;
    ctx.fillStyle = rgba(c.orange, 0.85);
    ctx.font = mono;
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    ctx.fillText(`${freq} · ${w.toFixed(1)} oct wide`, Math.min(right - 40 * dpr, Math.max(left + 40 * dpr, cx)), top + 2 * dpr);
  }

  for (const peer of plan.peers) stroke(peer.pts, peer.colour, 1.4);

  if (plan.envelope) {
    const { upper, lower } = plan.envelope;
    if (upper.xs.length >= 2 && lower.xs.length >= 2) {
      trace(upper);
      for (let i = lower.xs.length - 1; i >= 0; i--) ctx.lineTo(lower.xs[i], y(lower.vs[i]));
      ctx.closePath();
      ctx.fillStyle = rgba(c.ink, 0.13);
      ctx.fill();
    }
    stroke(upper, rgba(c.ink, 0.45), 1);
    stroke(lower, rgba(c.ink, 0.45), 1);
  }
  for (const o of plan.overlays) stroke(o.pts, o.colour, 1.2, [6, 4]);

  if (plan.overlap && plan.overlap.xs.length >= 2) {
    const pts = plan.overlap;
    trace(pts);
    ctx.lineTo(pts.xs[pts.xs.length - 1], floor);
    ctx.lineTo(pts.xs[0], floor);
    ctx.closePath();
    ctx.fillStyle = rgba(c.purple, 0.3);
    ctx.fill();
  }

  if (plan.ref) stroke(plan.ref, rgba(c.ref, 0.95), 1.2);
  if (plan.ghost) {
    stroke(plan.ghost, rgba(c.ink, 0.9), 1.2, [3, 3]);
    ctx.fillStyle = rgba(c.ink, 0.75);
    ctx.font = mono;
    ctx.textAlign = "right";
    ctx.textBaseline = "bottom";
    ctx.fillText("- - Before", right - 4 * dpr, bottom - 14 * dpr);
  }
  if (plan.main) stroke(plan.main, rgba(c.peri, p.showMax ? 0.55 : 0.95), 1.2, [], rgba(c.peri, 0.18));
  if (plan.max) stroke(plan.max, rgba(c.peri, 0.95), 1);
}

// Fill, zones, frequency and level grids with their labels: everything under the curves, which
// changes only with size, settings, the level span or the theme.
function paintScales(
  ctx: CanvasRenderingContext2D,
  W: number,
  H: number,
  dpr: number,
  p: SpectrumDrawProps,
  span: Span,
  level: LevelSpan,
  c: Palette,
) {
  const { left, right, top, bottom, width, height } = plotBox(W, H, dpr, INSET);
  const x = (f: number) => xOfFrequency(f, p.scale, span, left, width);
  const y = (db: number) => top + ((level.top - db) / (level.top - level.bottom)) * height;
  const sans = `${9.5 * dpr}px Segoe UI, system-ui, sans-serif`;
  const mono = `${9.5 * dpr}px Cascadia Code, Consolas, monospace`;

  ctx.fillStyle = rgba(c.navy2);
  ctx.fillRect(0, 0, W, H);

  if (p.showZones && p.scale !== "lin") {
    ZONES.forEach((z, i) => {
      const x0 = Math.max(left, x(Math.max(z.lo, span.low)));
      const x1 = Math.min(right, x(Math.min(z.hi, span.high)));
      if (x1 <= x0) return;
      ctx.fillStyle = rgba(i % 2 === 0 ? c.peri : c.purple, 0.045);
      ctx.fillRect(x0, top, x1 - x0, height);
      ctx.fillStyle = rgba(c.inkDim, 0.6);
      ctx.font = sans;
      ctx.textAlign = "center";
      ctx.textBaseline = "bottom";
      ctx.fillText(z.name, (x0 + x1) / 2, bottom - 3 * dpr);
    });
  }

  ctx.strokeStyle = rgba(c.peri, 0.1);
  ctx.lineWidth = dpr;
  ctx.fillStyle = rgba(c.inkDim, 0.75);
  ctx.font = mono;
  ctx.beginPath();
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  for (const t of frequencyTicks(p.scale, span)) {
    const tx = x(t.f);
    ctx.moveTo(tx, top);
    ctx.lineTo(tx, bottom);
    ctx.fillText(t.label, tx, bottom + 4 * dpr);
  }
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  for (const db of levelTicks(level.top, level.bottom)) {
    const ty = y(db);
    ctx.moveTo(left, ty);
    ctx.lineTo(right, ty);
    ctx.fillText(String(db), left - 4 * dpr, ty);
  }
  ctx.stroke();

}

interface LevelState {
  shown: LevelSpan | null;
  /** the frame the shown span last moved for: it eases once per new frame, not per draw */
  easedFor: SpectrumFrame | null;
  /** the target it eases towards, held against the frame-to-frame swings of the levels */
  hold: RangeHold | null;
}

// Near enough to the target to stop easing: the scales are then painted once and kept.
const SETTLED_DB = 0.05;

/** Level span: fixed, or eased towards the auto-range target once per new frame. */
function levelSpan(p: SpectrumDrawProps, s: LevelState): LevelSpan {
  const fixed = { top: 0, bottom: -p.rangeDb };
  const f = p.frame;
  if (!p.autoRange) {
    s.shown = null;
    s.easedFor = null;
    s.hold = null;
    return fixed;
  }
  const shown = s.shown ?? fixed;
  if (!f || f.avg.length < 4 || f === s.easedFor) return (s.shown = shown);
  s.easedFor = f;
  const wanted = autoRangeTarget(f.avg, f.ref);
  if (!wanted) return (s.shown = shown);
  s.hold = holdRange(s.hold, wanted);
  const target = s.hold.target;
  const next = easeSpan(shown, target);
  if (Math.abs(next.top - target.top) < SETTLED_DB) next.top = target.top;
  if (Math.abs(next.bottom - target.bottom) < SETTLED_DB) next.bottom = target.bottom;
  return (s.shown = next);
}
