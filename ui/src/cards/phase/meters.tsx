// The three small meters of the Phase card: goniometer, level bars and correlation bar.
import { memo, useRef } from "react";
import { metersStore } from "../../bridge/stores";
import { palette, paletteVersion, rgba, type Palette } from "../../kit/colours";
import { StaticLayer, useCanvasDisplay } from "../../kit/useCanvas";
import { beginRegion, coveringRect, RepaintRegion } from "../../kit/repaintRegion";
import { traceWidth } from "../../kit/traceWidth";
import { signed } from "../../kit/numberText";

/** The goniometer of the Phase card, drawn from the newest meters frame's scope pairs. */
export const Goniometer = memo(function Goniometer() {
  const layer = useRef(new StaticLayer());
  const region = useRef(new RepaintRegion());
  const ref = useCanvasDisplay(
    "goniometer",
    (ctx, W, H, dpr) => drawGoniometer(ctx, W, H, dpr, metersStore.get().scope, layer.current, region.current),
    [metersStore],
    [],
  );
  return <canvas ref={ref} className="display__canvas goniometer" data-display="goniometer" />;
});

function paintGoniometerBase(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, c: Palette) {
  const cx = W / 2;
  const cy = H / 2;
  const radius = 0.46 * Math.min(W, H);
  ctx.fillStyle = rgba(c.navy2, 0.55);
  ctx.fillRect(0, 0, W, H);
  ctx.lineWidth = dpr;
  ctx.strokeStyle = rgba(c.peri, 0.22);
  ctx.beginPath();
  ctx.arc(cx, cy, radius, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.strokeStyle = rgba(c.peri, 0.14);
  ctx.beginPath();
  ctx.moveTo(cx, cy - radius);
  ctx.lineTo(cx, cy + radius);
  ctx.moveTo(cx - radius, cy);
  ctx.lineTo(cx + radius, cy);
  ctx.stroke();
  const d = radius / Math.SQRT2;
  ctx.strokeStyle = rgba(c.peri, 0.1);
  ctx.beginPath();
  ctx.moveTo(cx - d, cy - d);
  ctx.lineTo(cx + d, cy + d);
  ctx.moveTo(cx + d, cy - d);
  ctx.lineTo(cx - d, cy + d);
  ctx.stroke();
  ctx.fillStyle = rgba(c.inkDim, 0.7);
  ctx.font = `${10 * dpr}px Cascadia Code, Consolas, monospace`;
  ctx.textAlign = "center";
  ctx.textBaseline = "bottom";
  ctx.fillText("M", cx, cy - radius - 2 * dpr);
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.fillText("S", cx + radius + 3 * dpr, cy);
  ctx.textAlign = "right";
  ctx.textBaseline = "bottom";
  ctx.fillText("L", cx - d, cy - d);
  ctx.textAlign = "left";
  ctx.fillText("R", cx + d, cy - d);
}

function drawGoniometer(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, scope: Float32Array, layer: StaticLayer, region: RepaintRegion) {
  const c = palette();
  const baseKey = `${paletteVersion()}|${dpr}`;
  const base = layer.get(baseKey, W, H, (lc) => paintGoniometerBase(lc, W, H, dpr, c));
  const cx = W / 2;
  const cy = H / 2;
  const radius = 0.46 * Math.min(W, H);
  const k = 0.95 * radius * Math.SQRT1_2;
  const xs = new Array<number>(scope.length >> 1);
  const ys = new Array<number>(scope.length >> 1);
  let x0 = Infinity;
  let x1 = -Infinity;
  let y0 = Infinity;
  let y1 = -Infinity;
  for (let i = 0, n = 0; i + 1 < scope.length; i += 2, n++) {
    const l = scope[i];
    const r = scope[i + 1];
    const px = (xs[n] = cx + (r - l) * k);
    const py = (ys[n] = cy - (l + r) * k);
    x0 = Math.min(x0, px);
    x1 = Math.max(x1, px);
    y0 = Math.min(y0, py);
    y1 = Math.max(y1, py);
  }
  const drawn = scope.length >= 4 && Number.isFinite(x0 + x1 + y0 + y1);
  const lineWidth = traceWidth(1.2, dpr);
  // The trace of a narrow image is a thin line near the middle: only where it was and is
  // repaints, not the whole scope (its joins reach past the points by up to half the miter).
  const moving = drawn ? coveringRect(x0, y0, x1, y1, 5 * lineWidth + 1, W, H) : null;
  const where = region.next(`${baseKey}|${W}x${H}`, moving, W, H);
  if (!where) return;
  // The fill is translucent: the base replaces what the canvas held rather than piling up on it.
  beginRegion(ctx, base, where);
  if (drawn) {
    ctx.globalCompositeOperation = "lighter";
    ctx.strokeStyle = rgba(c.peri, 0.85);
    ctx.lineWidth = lineWidth;
    ctx.beginPath();
    ctx.moveTo(xs[0], ys[0]);
    for (let n = 1; n < xs.length; n++) ctx.lineTo(xs[n], ys[n]);
    ctx.stroke();
  }
  ctx.restore();
}

/** Percent of a −60..0 dB scale; 0 for a non-positive level. */
export function levelPercent(linear: number): number {
  if (!(linear > 0)) return 0;
  return Math.min(100, Math.max(0, ((20 * Math.log10(linear) + 60) / 60) * 100));
}

export function LevelBars({ rmsL, rmsR, peakL, peakR }: { rmsL: number; rmsR: number; peakL: number; peakR: number }) {
  const bars: [string, number, number][] = [
    ["L", rmsL, peakL],
    ["R", rmsR, peakR],
  ];
  return (
    <div className="level-bars">
      <div className="level-bars__scale" aria-hidden="true">
        {["0", "-12", "-24", "-36", "-48", "-60"].map((s) => (
          <span key={s}>{s}</span>
        ))}
      </div>
      {bars.map(([name, rms, peak]) => (
        <div key={name} className="level-bar" data-channel={name}>
          <div className="level-bar__track">
            <div className="level-bar__fill" style={{ height: `${levelPercent(rms)}%` }} />
            <div className="level-bar__peak" style={{ bottom: `${levelPercent(peak)}%` }} />
          </div>
          <span className="level-bar__name">{name}</span>
        </div>
      ))}
    </div>
  );
}

export function correlationVerdict(r: number): string {
  if (r < -0.3) return "Anti-phase - will cancel in mono";
  if (r < 0.3) return "Wide / decorrelated";
  if (r < 0.8) return "Mostly in phase";
  return "In phase";
}

export interface CorrelationMeterProps {
  value: number;
  label?: string;
  inactive?: boolean;
  inactiveText?: string;
}

export function CorrelationMeter({ value, label = "Correlation", inactive = false, inactiveText }: CorrelationMeterProps) {
  const r = inactive || !Number.isFinite(value) ? 0 : Math.min(1, Math.max(-1, value));
  const colour = r >= 0 ? "var(--peri)" : "var(--orange)";
  const fill = { width: `${Math.abs(r) * 50}%`, background: colour, ...(r >= 0 ? { left: "50%" } : { right: "50%" }) };
  return (
    <div className="corr">
      <div className="corr__readout">
        <span>{label}</span>
        {inactive ? (
          <span className="corr__value" style={{ color: "var(--ink-faint)" }}>
            --
          </span>
        ) : (
          <span className="corr__value" style={{ color: colour }}>
            {signed(r, 2)}
          </span>
        )}
      </div>
      <div className="corr__track">
        <div className="corr__fill" style={fill} />
        <div className="corr__centre" />
      </div>
      <div className="corr__scale">
        <span>-1</span>
        <span className="corr__verdict">{inactive ? (inactiveText ?? "inactive") : correlationVerdict(r)}</span>
        <span>+1</span>
      </div>
    </div>
  );
}
