// The three small meters of the Phase card: goniometer, level bars and correlation bar.
import { memo, useRef } from "react";
import { metersStore } from "../../bridge/stores";
import { palette, paletteVersion, rgba, type Palette } from "../../kit/colours";
import { blitBase, StaticLayer, useCanvasDisplay } from "../../kit/useCanvas";
import { traceWidth } from "../../kit/traceWidth";
import { signed } from "../../kit/numberText";

/** The goniometer of the Phase card, drawn from the newest meters frame's scope pairs. */
export const Goniometer = memo(function Goniometer() {
  const layer = useRef(new StaticLayer());
  const ref = useCanvasDisplay("goniometer", (ctx, W, H, dpr) => drawGoniometer(ctx, W, H, dpr, metersStore.get().scope, layer.current), [metersStore], []);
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

function drawGoniometer(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, scope: Float32Array, layer: StaticLayer) {
  const c = palette();
  // The fill is translucent: the base replaces the canvas rather than piling up on it.
  blitBase(ctx, layer.get(`${paletteVersion()}|${dpr}`, W, H, (lc) => paintGoniometerBase(lc, W, H, dpr, c)), W, H);
  if (scope.length < 4) return;
  const cx = W / 2;
  const cy = H / 2;
  const radius = 0.46 * Math.min(W, H);
  ctx.globalCompositeOperation = "lighter";
  ctx.strokeStyle = rgba(c.peri, 0.85);
  ctx.lineWidth = traceWidth(1.2, dpr);
  ctx.beginPath();
  const k = 0.95 * radius * Math.SQRT1_2;
  for (let i = 0; i + 1 < scope.length; i += 2) {
    const l = scope[i];
    const r = scope[i + 1];
    const px = cx + (r - l) * k;
    const py = cy - (l + r) * k;
    if (i === 0) ctx.moveTo(px, py);
    else ctx.lineTo(px, py);
  }
  ctx.stroke();
  ctx.globalCompositeOperation = "source-over";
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
