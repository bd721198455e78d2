import { memo, useEffect } from "react";
import { palette, rgba } from "./colours";
import { useCanvas } from "./useCanvas";
import type { WaveView as WaveMode } from "../app/displayState";

export interface WaveViewProps {
  wave: Float32Array;
  waveRef: Float32Array;
  windowMs: number;
  beats: number;
  anchored: boolean;
  view: WaveMode;
  zoom: number;
  refActive: boolean;
  hold: boolean;
}

export function timeLabel(ms: number): string {
  if (ms >= 1000) {
    const s = ms / 1000;
    return `${Number.isInteger(s) ? s : s.toFixed(1)}s`;
  }
  return ms >= 10 ? `${Math.round(ms)}ms` : `${ms.toFixed(1)}ms`;
}

export const WaveView = memo(function WaveView(props: WaveViewProps) {
  const { ref, size } = useCanvas();

  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx || size.width === 0) return;
    draw(ctx, canvas.width, canvas.height, size.dpr, props);
  });

  return (
    <div className="display display--wave">
      <canvas ref={ref} className="display__canvas" data-display="wave" />
      {props.hold && <span className="display__hold">HOLD</span>}
    </div>
  );
});

function draw(ctx: CanvasRenderingContext2D, W: number, H: number, dpr: number, p: WaveViewProps) {
  const c = palette();
  const left = 8 * dpr;
  const right = W - 8 * dpr;
  const top = 8 * dpr;
  const bottom = H - 18 * dpr;
  const width = right - left;
  const height = bottom - top;
  const y0 = top + height / 2;
  const scale = (height / 2) * 0.94 * p.zoom;

  ctx.globalCompositeOperation = "source-over";
  ctx.setLineDash([]);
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
  if (p.beats > 0) {
    ctx.strokeStyle = rgba(c.peri, 0.35);
    ctx.setLineDash([3 * dpr, 3 * dpr]);
    ctx.beginPath();
    for (let i = 1; i < p.beats; i++) {
      const x = left + (width * i) / p.beats;
      ctx.moveTo(x, top);
      ctx.lineTo(x, bottom);
    }
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = rgba(c.ink, 0.55);
    ctx.font = mono;
    ctx.textAlign = "left";
    ctx.textBaseline = "bottom";
    ctx.fillText(p.anchored ? "beat" : "beat (waiting for a full span)", left + 4 * dpr, bottom - 4 * dpr);
  }

  ctx.fillStyle = rgba(c.inkDim, 0.75);
  ctx.font = mono;
  ctx.textBaseline = "top";
  const labelY = bottom + 4 * dpr;
  ctx.textAlign = "left";
  ctx.fillText("0", left, labelY);
  ctx.textAlign = "center";
  ctx.fillText(timeLabel(p.windowMs / 2), left + width / 2, labelY);
  ctx.textAlign = "right";
  ctx.fillText(timeLabel(p.windowMs), right, labelY);

  const trace = (data: Float32Array, pick: (l: number, r: number) => number, colour: string) => {
    const n = Math.floor(data.length / 2);
    if (n < 2) return;
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1.1 * dpr;
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      const x = left + (width * i) / (n - 1);
      const y = y0 - pick(data[2 * i], data[2 * i + 1]) * scale;
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
  };

  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, width, height);
  ctx.clip();
  ctx.globalCompositeOperation = "lighter";
  let legend: [string, string][];
  if (p.view === "lr") {
    trace(p.wave, (_l, r) => r, rgba(c.purple, 0.95));
    trace(p.wave, (l) => l, rgba(c.peri, 0.95));
    legend = [["L", rgba(c.peri)], ["R", rgba(c.purple)]];
  } else if (p.view === "ms") {
    trace(p.wave, (l, r) => (l - r) / 2, rgba(c.purple, 0.95));
    trace(p.wave, (l, r) => (l + r) / 2, rgba(c.peri, 0.95));
    legend = [["Mid", rgba(c.peri)], ["Side", rgba(c.purple)]];
  } else {
    const hasRef = p.refActive && p.waveRef.length >= 4;
    if (hasRef) trace(p.waveRef, (l, r) => (l + r) / 2, rgba(c.ref, 0.95));
    trace(p.wave, (l, r) => (l + r) / 2, rgba(c.peri, 0.95));
    legend = [["Main", rgba(c.peri)], [p.refActive ? "Ref" : "Ref (none)", rgba(c.ref)]];
  }
  ctx.restore();

  ctx.font = `${10 * dpr}px Cascadia Code, Consolas, monospace`;
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  let x = left + 4 * dpr;
  const y = top + 8 * dpr;
  for (const [name, colour] of legend) {
    ctx.fillStyle = colour;
    ctx.fillRect(x, y - 1.5 * dpr, 10 * dpr, 3 * dpr);
    ctx.fillStyle = rgba(c.inkDim);
    ctx.fillText(name, x + 14 * dpr, y);
    x += (28 + 6.5 * name.length) * dpr;
  }
  if (p.zoom !== 1) {
    ctx.fillStyle = rgba(c.inkDim, 0.8);
    ctx.textAlign = "right";
    ctx.textBaseline = "bottom";
    ctx.fillText(`${p.zoom}x`, right - 4 * dpr, bottom - 4 * dpr);
  }
}
