// The canvas rasteriser draws a stroke no wider than one device pixel as a hairline, whose
// coverage it scales by the width; a wider one it outlines and fills, about eight times the work
// for a trace of a few hundred points. Traces specified a little over a pixel (1.1, 1.2) at
// scale 1 are drawn as one-pixel hairlines: the same picture within a tenth of a pixel of
// coverage, at a fraction of the cost. Wider strokes, and every stroke on a denser screen, keep
// their width.

const HAIRLINE_UP_TO = 1.25;

/** The line width in device pixels for a trace `cssPx` wide at device pixel ratio `dpr`. */
export function traceWidth(cssPx: number, dpr: number): number {
  const device = cssPx * dpr;
  return device > 1 && device <= HAIRLINE_UP_TO ? 1 : device;
}
