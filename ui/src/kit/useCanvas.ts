// Canvas plumbing shared by every display: the CSS size from a resize observer, pixels = CSS × DPR,
// and drawing through the page's draw scheduler. A display redraws when its props change, when one
// of its stores publishes, and when it is resized; never more than once per animation frame.
import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import type { ObservableStore } from "../bridge/store";
import { onThemeApplied } from "./themes";
import { drawFrom } from "../bridge/drawDemand";
import { cancelDraw, drawNow, requestPlotDraw as requestDraw } from "./drawScheduler";
import { countDraw, showDisplay, watchFrames, type DisplayId } from "../bridge/renderStats";

export type Paint = (ctx: CanvasRenderingContext2D, width: number, height: number, dpr: number) => void;

/** Pixel size of a canvas for a CSS size: round(CSS × DPR), at least 1. */
export function pixelSize(css: number, dpr: number): number {
  return Math.max(1, Math.round(css * dpr));
}

/**
 * Returns the canvas ref. `paint` is the newest render's; it reads its data when it runs, so a
 * burst of frames costs one draw of the last. `sources` are the stores whose changes redraw;
 * `inputs` the props whose changes redraw (a render for anything else draws nothing).
 */
export function useCanvasDisplay(display: DisplayId, paint: Paint, sources: ObservableStore<unknown>[], inputs: unknown[]) {
  const ref = useRef<HTMLCanvasElement>(null);
  const paintRef = useRef(paint);
  paintRef.current = paint;
  const dprRef = useRef(0);

  const job = useMemo(
    () => () => {
      const canvas = ref.current;
      if (!canvas || !canvas.isConnected || dprRef.current === 0) return;
      const ctx = canvas.getContext("2d");
      if (!ctx) return;
      const t0 = performance.now();
      paintRef.current(ctx, canvas.width, canvas.height, dprRef.current);
      countDraw(display, performance.now() - t0);
    },
    [display],
  );

  // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's inputs are what the drawing reads
  useLayoutEffect(() => requestDraw(job), [job, ...inputs]);

  useEffect(() => showDisplay(display), [display]);

  useEffect(() => {
    const redraw = () => requestDraw(job);
    const fromStore = (store: ObservableStore<unknown>) => {
      const watch = watchFrames(display, store);
      const off = store.subscribe(() => {
        watch.arrived();
        redraw();
      });
      return () => {
        off();
        watch.close();
      };
    };
    // A new theme repaints every display, a held one included.
    const offs = [onThemeApplied(redraw), ...sources.map(fromStore), ...sources.map(drawFrom)];
    return () => offs.forEach((off) => off());
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one subscription per store the caller names
  }, [job, ...sources]);

  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const measure = (width: number, height: number) => {
      const dpr = window.devicePixelRatio || 1;
      const pw = pixelSize(width, dpr);
      const ph = pixelSize(height, dpr);
      // Resetting the pixel size clears the canvas, so only do it on a real change, and then
      // draw at once from the last data: the resize is handled after this frame's draws.
      const cleared = canvas.width !== pw || canvas.height !== ph;
      if (canvas.width !== pw) canvas.width = pw;
      if (canvas.height !== ph) canvas.height = ph;
      dprRef.current = width > 0 && height > 0 ? dpr : 0;
      if (cleared) drawNow(job);
      else requestDraw(job);
    };
    const rect = canvas.getBoundingClientRect();
    measure(rect.width, rect.height);
    const observer = new ResizeObserver((entries) => {
      const box = entries[0]?.contentRect;
      if (box) measure(box.width, box.height);
    });
    observer.observe(canvas);
    return () => {
      observer.disconnect();
      cancelDraw(job);
    };
  }, [job]);

  return ref;
}

/**
 * An offscreen canvas holding what changes only with size, settings or theme (fills, grids,
 * scales, labels). It is painted again only when its key changes.
 */
export class StaticLayer {
  private canvas: HTMLCanvasElement | null = null;
  private key = "";

  get(key: string, width: number, height: number, paint: (ctx: CanvasRenderingContext2D) => void): HTMLCanvasElement | null {
    if (!this.canvas) this.canvas = document.createElement("canvas");
    const full = `${width}x${height}|${key}`;
    if (full !== this.key) {
      this.canvas.width = width;
      this.canvas.height = height;
      const ctx = this.canvas.getContext("2d");
      if (!ctx) return null;
      ctx.clearRect(0, 0, width, height);
      paint(ctx);
      this.key = full;
    }
    return this.canvas;
  }
}

/** Puts a layer under everything that follows, replacing what the canvas held. */
export function blitBase(ctx: CanvasRenderingContext2D, layer: HTMLCanvasElement | null, width: number, height: number): void {
  ctx.globalCompositeOperation = "copy";
  if (layer) ctx.drawImage(layer, 0, 0);
  else ctx.clearRect(0, 0, width, height);
  ctx.globalCompositeOperation = "source-over";
}
