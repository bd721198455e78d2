// Repainting only where a display changed. A web view that composites in software copies, per
// frame, a bitmap the size of everything the page changed; a display that clears and redraws its
// whole canvas for a trace that covers a strip of it costs the whole canvas every frame. A display
// that knows what moved (a trace's or dots' bounding box) repaints the union of where they were and
// where they are, and the whole canvas only when anything else changed.

/** A rectangle of device pixels, whole pixels only. */
export interface PixelRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The whole-pixel rectangle covering x0..x1 by y0..y1, grown by `pad` and cut to the canvas. */
export function coveringRect(x0: number, y0: number, x1: number, y1: number, pad: number, W: number, H: number): PixelRect | null {
  const left = Math.max(0, Math.floor(Math.min(x0, x1) - pad));
  const top = Math.max(0, Math.floor(Math.min(y0, y1) - pad));
  const right = Math.min(W, Math.ceil(Math.max(x0, x1) + pad));
  const bottom = Math.min(H, Math.ceil(Math.max(y0, y1) + pad));
  return right > left && bottom > top ? { x: left, y: top, w: right - left, h: bottom - top } : null;
}

export function unionRect(a: PixelRect | null, b: PixelRect | null): PixelRect | null {
  if (!a) return b;
  if (!b) return a;
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}

/** The part of `a` inside `b`, or null when they do not meet. Fractional edges are kept. */
export function meetRect(a: PixelRect, b: PixelRect): PixelRect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const w = Math.min(a.x + a.w, b.x + b.w) - x;
  const h = Math.min(a.y + a.h, b.y + b.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
}

/**
 * What one canvas showed at its last draw: the key of everything but the moving part, and the
 * moving part's box. A canvas has one of these for its life; a draw asks it where to paint.
 */
export class RepaintRegion {
  private key: string | null = null;
  private moving: PixelRect | null = null;

  /**
   * Where this draw must paint: the whole canvas when `key` differs from the last draw's (or
   * nothing was drawn yet), else where the moving part was and is; null when that is nowhere.
   * Remembers `key` and `moving` for the next draw.
   */
  next(key: string, moving: PixelRect | null, W: number, H: number): PixelRect | null {
    const whole = this.key !== key;
    const region = whole ? { x: 0, y: 0, w: W, h: H } : unionRect(this.moving, moving);
    this.key = key;
    this.moving = moving;
    return region;
  }

  /** Forgets what the canvas showed (it was cleared): the next draw paints it whole. */
  forget(): void {
    this.key = null;
    this.moving = null;
  }
}

/**
 * Puts `layer` under everything that follows inside `r`, replacing what the canvas held there,
 * and clips what follows to `r` (the caller restores). Only `r` is marked as changed.
 */
export function beginRegion(ctx: CanvasRenderingContext2D, layer: HTMLCanvasElement | null, r: PixelRect): void {
  ctx.save();
  ctx.beginPath();
  ctx.rect(r.x, r.y, r.w, r.h);
  ctx.clip();
  ctx.clearRect(r.x, r.y, r.w, r.h);
  if (layer) ctx.drawImage(layer, r.x, r.y, r.w, r.h, r.x, r.y, r.w, r.h);
}
