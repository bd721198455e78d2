// Additive square dots gathered in a light buffer and put on the canvas as one image. Thousands of
// tiny antialiased fills, each blended on its own, cost far more than what they show; adding each
// square's exact pixel coverage into floats gives the same light (additive blending is a plain sum,
// clamped once at the end) for a fraction of the work.
import type { Rgb } from "../../kit/colours";

/**
 * Light per pixel for a few colours, in pixel units of the area it covers (0 = nothing, 1 = full).
 * Only the pixels touched are converted and cleared: per row, the span from the leftmost to the
 * rightmost touched pixel.
 */
export class LightBuffer {
  width = 0;
  height = 0;
  private layers: Float32Array[] = [];
  // Touched span per row since the last clear (from > to: none), and the spans the last
  // conversion wrote, which the next one blanks first.
  private from = new Int32Array(0);
  private to = new Int32Array(0);
  private wroteFrom = new Int32Array(0);
  private wroteTo = new Int32Array(0);

  /** Sizes the buffer (whole pixels) with one layer per colour; reallocates only on a change. */
  resize(width: number, height: number, layers: number): void {
    width = Math.max(0, Math.floor(width));
    height = Math.max(0, Math.floor(height));
    if (width !== this.width || height !== this.height || layers !== this.layers.length) {
      this.width = width;
      this.height = height;
      this.layers = Array.from({ length: layers }, () => new Float32Array(width * height));
      this.from = new Int32Array(height).fill(width);
      this.to = new Int32Array(height);
      this.wroteFrom = new Int32Array(height).fill(width);
      this.wroteTo = new Int32Array(height);
    }
  }

  /** The box around every touched pixel as [x, y, width, height]; empty when nothing was added. */
  dirty(): [number, number, number, number] {
    let x0 = this.width;
    let x1 = 0;
    let y0 = -1;
    let y1 = -1;
    for (let y = 0; y < this.height; y++) {
      if (this.from[y] >= this.to[y]) continue;
      if (y0 < 0) y0 = y;
      y1 = y;
      if (this.from[y] < x0) x0 = this.from[y];
      if (this.to[y] > x1) x1 = this.to[y];
    }
    return y0 < 0 ? [0, 0, 0, 0] : [x0, y0, x1 - x0, y1 + 1 - y0];
  }

  clear(): void {
    const w = this.width;
    for (let y = 0; y < this.height; y++) {
      if (this.from[y] >= this.to[y]) continue;
      for (const layer of this.layers) layer.fill(0, y * w + this.from[y], y * w + this.to[y]);
      this.from[y] = w;
      this.to[y] = 0;
    }
  }

  /** Light of one layer at a pixel. */
  at(layer: number, x: number, y: number): number {
    return this.layers[layer][y * this.width + x];
  }

  /**
   * Adds a square of `side` pixels centred at (cx, cy) with `weight` (its alpha) to a layer: each
   * pixel gets weight × the share of it the square covers. Parts outside the buffer are dropped.
   */
  addSquare(layer: number, cx: number, cy: number, side: number, weight: number): void {
    const half = side / 2;
    const left = Math.max(0, cx - half);
    const right = Math.min(this.width, cx + half);
    const top = Math.max(0, cy - half);
    const bottom = Math.min(this.height, cy + half);
    if (!(right > left && bottom > top && weight > 0)) return;
    const i0 = Math.floor(left);
    const i1 = Math.ceil(right);
    const j0 = Math.floor(top);
    const j1 = Math.ceil(bottom);
    const buf = this.layers[layer];
    const w = this.width;
    // Columns: the first and last are partly covered, those between fully.
    const single = i1 - i0 === 1;
    const firstShare = single ? right - left : i0 + 1 - left;
    const lastShare = right - (i1 - 1);
    for (let j = j0; j < j1; j++) {
      const wy = (Math.min(bottom, j + 1) - Math.max(top, j)) * weight;
      const row = j * w;
      if (i0 < this.from[j]) this.from[j] = i0;
      if (i1 > this.to[j]) this.to[j] = i1;
      buf[row + i0] += firstShare * wy;
      if (single) continue;
      for (let i = i0 + 1; i < i1 - 1; i++) buf[row + i] += wy;
      buf[row + i1 - 1] += lastShare * wy;
    }
  }

  /**
   * Writes the touched pixels into `out` (RGBA, rows of `this.width` pixels, the same array every
   * time) as opaque colour: each channel the sum of the layers' light times their colours, rounded
   * and clamped to 255. What the previous call wrote elsewhere is made transparent black, which
   * adds nothing when the image is drawn additively.
   */
  toRgba(out: Uint8ClampedArray, colours: readonly Rgb[]): void {
    const w = this.width;
    const n = Math.min(colours.length, this.layers.length);
    // Two layers are mixed in the pass; any further ones are added on top.
    const a = n > 0 ? this.layers[0] : null;
    const b = n > 1 ? this.layers[1] : null;
    const ca = n > 0 ? colours[0] : BLACK;
    const cb = n > 1 ? colours[1] : BLACK;
    const words = LITTLE_ENDIAN && out.byteOffset % 4 === 0 ? new Uint32Array(out.buffer, out.byteOffset, out.length >> 2) : null;
    for (let y = 0; y < this.height; y++) {
      const row = y * w;
      if (this.wroteFrom[y] < this.wroteTo[y]) out.fill(0, (row + this.wroteFrom[y]) * 4, (row + this.wroteTo[y]) * 4);
      this.wroteFrom[y] = this.from[y];
      this.wroteTo[y] = this.to[y];
      for (let p = row + this.from[y], end = row + this.to[y]; p < end; p++) {
        const u = a ? a[p] : 0;
        const v = b ? b[p] : 0;
        let r = u * ca[0] + v * cb[0];
        let g = u * ca[1] + v * cb[1];
        let bl = u * ca[2] + v * cb[2];
        for (let l = 2; l < n; l++) {
          const x = this.layers[l][p];
          r += x * colours[l][0];
          g += x * colours[l][1];
          bl += x * colours[l][2];
        }
        if (words) {
          words[p] = 0xff000000 | (byte(bl) << 16) | (byte(g) << 8) | byte(r);
        } else {
          out[p * 4] = r;
          out[p * 4 + 1] = g;
          out[p * 4 + 2] = bl;
          out[p * 4 + 3] = 255;
        }
      }
    }
  }
}

const BLACK: Rgb = [0, 0, 0];
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

function byte(v: number): number {
  return v >= 254.5 ? 255 : (v + 0.5) | 0;
}

/** A light buffer with the image and canvas that carry it onto a display, reused between draws. */
export class DotLayer {
  readonly light = new LightBuffer();
  private canvas: HTMLCanvasElement | null = null;
  private image: ImageData | null = null;

  /** Starts a draw over a plot of this many device pixels, with one layer per colour. */
  begin(width: number, height: number, layers: number): LightBuffer {
    this.light.resize(width, height, layers);
    this.light.clear();
    return this.light;
  }

  /** Adds what was gathered onto `ctx` with its top-left pixel at (x, y), additively. */
  drawOnto(ctx: CanvasRenderingContext2D, x: number, y: number, colours: readonly Rgb[]): void {
    const { width, height } = this.light;
    const [dx, dy, dw, dh] = this.light.dirty();
    if (dw === 0 || dh === 0) return;
    if (!this.canvas) this.canvas = document.createElement("canvas");
    if (this.canvas.width !== width || this.canvas.height !== height || !this.image) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.image = new ImageData(width, height);
    }
    const own = this.canvas.getContext("2d");
    if (!own) return;
    this.light.toRgba(this.image.data, colours);
    own.putImageData(this.image, 0, 0, dx, dy, dw, dh);
    const op = ctx.globalCompositeOperation;
    ctx.globalCompositeOperation = "lighter";
    ctx.drawImage(this.canvas, dx, dy, dw, dh, x + dx, y + dy, dw, dh);
    ctx.globalCompositeOperation = op;
  }
}
