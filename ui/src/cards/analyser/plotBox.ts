// The plot inside a display's canvas, in device pixels: the canvas less the display's margins for
// its labels, which are given in CSS pixels.
export interface Inset {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export function plotBox(W: number, H: number, dpr: number, inset: Inset) {
  const left = inset.left * dpr;
  const right = W - inset.right * dpr;
  const top = inset.top * dpr;
  const bottom = H - inset.bottom * dpr;
  return { left, right, top, bottom, width: right - left, height: bottom - top, centre: (left + right) / 2 };
}
