import { memo, useRef } from "react";
import { metersStore, peersStateStore, spectrumStore } from "../../bridge/stores";
import { palette, paletteVersion, rgba, snapshotColour, type Palette } from "../../kit/colours";
import { blitBase, StaticLayer, useCanvasDisplay } from "../../kit/useCanvas";
import { useSampled } from "../../kit/useSampled";
import { placeNames, stageRadius, stageSources, stageVerdict, type StageSource } from "./stageModel";
import { plotBox } from "./plotBox";

export interface StageViewProps {
  hiddenPeers: string[];
  overlaySnaps: string[];
  hold: boolean;
}

const INSET = { left: 10, right: 10, top: 14, bottom: 18 };

function currentSources(p: StageViewProps): StageSource[] {
  const frame = spectrumStore.get();
  const self = peersStateStore.get()?.self ?? null;
  const listed = frame?.snapshot.list.map((e) => e.name) ?? [];
  return stageSources({
    frame,
    meters: metersStore.get(),
    selfName: self?.name ?? null,
    selfColour: self?.colour ?? null,
    hiddenPeers: p.hiddenPeers,
    overlaySnaps: p.overlaySnaps,
    snapshotColour: (name) => snapshotColour(listed, name),
  });
}

const noStores: never[] = [];

/** Whole sources placed by pan (across) and depth (back at the top, front at the bottom). */
export const StageView = memo(function StageView(p: StageViewProps) {
  // While held, the sources of the moment Hold was switched on.
  const held = useRef<StageSource[] | null>(null);
  if (!p.hold) held.current = null;
  else if (held.current === null) held.current = currentSources(p);
  const shown = () => held.current ?? currentSources(p);
  const layer = useRef(new StaticLayer());

  const ref = useCanvasDisplay("stage", (ctx, W, H, dpr) => draw(ctx, W, H, dpr, shown(), layer.current), p.hold ? noStores : [spectrumStore], [
    p.hold,
    p.hiddenPeers,
    p.overlaySnaps,
  ]);

  const verdict = useSampled(spectrumStore, () => stageVerdict(shown()), (v) => v, [p.hold, p.hiddenPeers, p.overlaySnaps]);

  return (
    <div className="display display--stage">
      <div className="display__plot">
        <canvas ref={ref} className="display__canvas" data-display="stage" role="img" aria-label="Stage: sources by pan and depth" />
        {p.hold && <span className="display__hold">HOLD</span>}
      </div>
      <div className="plot-verdicts" aria-live="polite">
        <p className="plot-verdict">{verdict}</p>
      </div>
    </div>
  );
});

function draw(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, sources: StageSource[], layer: StaticLayer) {
  const c = palette();
  const b = plotBox(W, H, dpr, INSET);
  blitBase(ctx, layer.get(`${paletteVersion()}|${dpr}`, W, H, (lc) => paintGrid(lc, dpr, b, c)), W, H);
  if (b.width <= 0 || b.height <= 0) return;
  const x = (pan: number) => b.left + ((Math.max(-1, Math.min(1, pan)) + 1) / 2) * b.width;
  const y = (depth: number) => b.top + Math.max(0, Math.min(1, depth)) * b.height;

  const order = [...sources].sort((a, z) => a.depth - z.depth);
  const circles = order.map((s) => ({ s, cx: x(s.pan), cy: y(s.depth), r: stageRadius(s.level, s.depth, b.height / dpr) * dpr }));
  for (const { s, cx, cy, r } of circles) {
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, Math.PI * 2);
    ctx.globalAlpha = 0.22 + 0.4 * s.depth;
    ctx.fillStyle = s.colour;
    ctx.fill();
    ctx.globalAlpha = 0.95;
    ctx.strokeStyle = s.colour;
    ctx.lineWidth = (s.kind === "this" ? 2 : 1.2) * dpr;
    ctx.setLineDash(s.kind === "snapshot" ? [4 * dpr, 3 * dpr] : []);
    ctx.stroke();
    ctx.setLineDash([]);
  }
  ctx.globalAlpha = 1;
  ctx.fillStyle = rgba(c.ink, 0.92);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const font = (s: StageSource) => `${(s.kind === "this" ? 11.5 : 10.5) * dpr}px Segoe UI, system-ui, sans-serif`;
  const named = circles.map((c) => {
    ctx.font = font(c.s);
    return { ...c, width: ctx.measureText(c.s.name).width };
  });
  // Names keep clear of each other and of every circle, not only their own.
  placeNames(named, b.top, b.bottom, dpr).forEach((at, i) => {
    ctx.font = font(named[i].s);
    ctx.fillText(named[i].s.name, at.x, at.y);
  });
}

function paintGrid(ctx: CanvasRenderingContext2D, dpr: number, b: ReturnType<typeof plotBox>, c: Palette) {
  if (b.width <= 0 || b.height <= 0) return;
  const x = (pan: number) => b.left + ((pan + 1) / 2) * b.width;
  ctx.strokeStyle = rgba(c.ink, 0.12);
  ctx.lineWidth = dpr;
  ctx.beginPath();
  for (const depth of [0.2, 0.4, 0.6, 0.8]) {
    const gy = b.top + depth * b.height;
    ctx.moveTo(b.left, gy);
    ctx.lineTo(b.right, gy);
  }
  ctx.moveTo(x(0), b.top);
  ctx.lineTo(x(0), b.bottom);
  ctx.stroke();
  ctx.strokeStyle = rgba(c.ink, 0.25);
  ctx.strokeRect(b.left, b.top, b.width, b.height);
  ctx.fillStyle = rgba(c.ink, 0.55);
  ctx.font = `${9.5 * dpr}px Cascadia Code, Consolas, monospace`;
  ctx.textAlign = "left";
  ctx.textBaseline = "bottom";
  ctx.fillText("BACK", b.left + 2 * dpr, b.top - 2 * dpr);
  // FRONT sits inside the box: below it, it would run into the LEFT label.
  ctx.fillText("FRONT", b.left + 4 * dpr, b.bottom - 3 * dpr);
  ctx.textBaseline = "top";
  ctx.textAlign = "center";
  ctx.fillText("LEFT", x(-0.8), b.bottom + 3 * dpr);
  ctx.fillText("CENTRE", x(0), b.bottom + 3 * dpr);
  ctx.fillText("RIGHT", x(0.8), b.bottom + 3 * dpr);
}
