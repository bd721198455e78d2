// Traces blended additively, at the cost of ordinary strokes. The software canvas strokes a line
// blended with "lighter" through its generic per-pixel path, about four times the work of the same
// line drawn over: for a wave of two traces that was most of a draw. Each trace is instead stroked
// over a clear scratch canvas, and the scratch is added onto the display: the same sum of the
// traces' light, with one cheap additive copy of the changed area per trace.
import { meetRect, type PixelRect } from "./repaintRegion";

// Bevelled joins reach no further than half the line's width from the points, where a mitre at a
// sharp turn of a dense trace reaches five widths past its peak: a spike the signal does not have,
// and a taller strip to repaint on every frame.
const ADDITIVE_TRACE_JOIN: CanvasLineJoin = "bevel";

export interface Trace {
  colour: string;
  /** Adds the trace's lines to the context's current path. */
  path(ctx: CanvasRenderingContext2D): void;
}

export class AdditiveTraces {
  private scratch: HTMLCanvasElement | null = null;

  /** Adds each trace's stroke onto `ctx` inside `region`, cut to `clip` (device pixels). */
  add(ctx: CanvasRenderingContext2D, region: PixelRect, clip: PixelRect, lineWidth: number, traces: readonly Trace[]): void {
    const inside = meetRect(region, clip);
    if (!inside || traces.length === 0) return;
    // Whole pixels, so the copy is not resampled; outside the clip the scratch stays clear.
    const x = Math.floor(inside.x);
    const y = Math.floor(inside.y);
    const w = Math.ceil(inside.x + inside.w) - x;
    const h = Math.ceil(inside.y + inside.h) - y;
    const { width, height } = ctx.canvas;
    if (!this.scratch) this.scratch = document.createElement("canvas");
    if (this.scratch.width !== width) this.scratch.width = width;
    if (this.scratch.height !== height) this.scratch.height = height;
    const s = this.scratch.getContext("2d");
    if (!s) return;
    const op = ctx.globalCompositeOperation;
    ctx.globalCompositeOperation = "lighter";
    for (const trace of traces) {
      s.clearRect(x, y, w, h);
      s.save();
      s.beginPath();
      s.rect(inside.x, inside.y, inside.w, inside.h);
      s.clip();
      s.lineWidth = lineWidth;
      s.lineJoin = ADDITIVE_TRACE_JOIN;
      s.strokeStyle = trace.colour;
      s.beginPath();
      trace.path(s);
      s.stroke();
      s.restore();
      ctx.drawImage(this.scratch, x, y, w, h, x, y, w, h);
    }
    ctx.globalCompositeOperation = op;
  }
}
