// A waveform of more points than the plot has pixel columns is drawn as one min/max pair per
// column: the same picture as the full polyline at a fraction of the stroking work.

import type { ScratchFloats } from "../../kit/scratchFloats";

export type Pick = (l: number, r: number) => number;

export const pickLeft: Pick = (l) => l;
export const pickRight: Pick = (_l, r) => r;
export const pickMid: Pick = (l, r) => (l + r) / 2;
export const pickSide: Pick = (l, r) => (l - r) / 2;

export interface WavePath {
  /** x positions relative to the plot's left edge, in device pixels */
  xs: Float32Array;
  ys: Float32Array;
  length: number;
}

/**
 * The points to stroke for the L,R pairs in `data`, over a plot `width` device pixels wide:
 * the points themselves when there are no more of them than columns, else per column its
 * highest then its lowest value, so that the zigzag covers what the points would.
 */
export function wavePath(data: Float32Array, pick: Pick, width: number, scratch?: ScratchFloats, name = ""): WavePath {
  const n = Math.floor(data.length / 2);
  if (n < 2 || !(width > 0)) return { xs: new Float32Array(0), ys: new Float32Array(0), length: 0 };
  const columns = Math.floor(width) + 1;
  // A draw's points go into arrays the display keeps, when it lends some.
  const floats = (axis: string, length: number) => (scratch ? scratch.get(name + axis, length) : new Float32Array(length));
  if (n <= columns) {
    const xs = floats("x", n);
    const ys = floats("y", n);
    for (let i = 0; i < n; i++) {
      xs[i] = (width * i) / (n - 1);
      ys[i] = pick(data[2 * i], data[2 * i + 1]);
    }
    return { xs, ys, length: n };
  }
  const xs = floats("x", 2 * columns);
  const ys = floats("y", 2 * columns);
  let length = 0;
  let column = -1;
  let hi = 0;
  let lo = 0;
  const close = () => {
    const x = (width * column) / (columns - 1);
    xs[length] = x;
    ys[length++] = hi;
    if (lo !== hi) {
      xs[length] = x;
      ys[length++] = lo;
    }
  };
  for (let i = 0; i < n; i++) {
    const v = pick(data[2 * i], data[2 * i + 1]);
    const c = Math.min(columns - 1, Math.floor((i * (columns - 1)) / (n - 1)));
    if (c !== column) {
      if (column >= 0) close();
      column = c;
      hi = v;
      lo = v;
    } else if (v > hi) hi = v;
    else if (v < lo) lo = v;
  }
  close();
  return { xs, ys, length };
}
