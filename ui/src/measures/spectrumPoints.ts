// The two forms a stereo spectrum reaches the page in, walked point by point: per FFT bin (bin k
// at k × sampleRate/block Hz, from bin 1) or per semitone band (band k centred at
// 20 × 2^((k + 0.5)/12) Hz, from band 0).

export type Values = ArrayLike<number>;

/** Per-bin spectra need their bin spacing; semitone bands carry their own frequencies. */
export type PointLayout = { kind: "bins"; sampleRate: number; block: number } | { kind: "bands" };

export const DEFAULT_BINS: PointLayout = { kind: "bins", sampleRate: 48000, block: 8192 };
export const BANDS: PointLayout = { kind: "bands" };

export function bandCentre(k: number): number {
  return 20 * Math.pow(2, (k + 0.5) / 12);
}

/**
 * Calls `visit(index, hz)` for each point of the layout from `lowHz` to `highHz` inclusive, in
 * rising frequency, over `length` points.
 */
export function forEachPoint(layout: PointLayout, length: number, lowHz: number, highHz: number, visit: (k: number, hz: number) => void): void {
  if (layout.kind === "bins") {
    const binHz = layout.sampleRate / layout.block;
    if (!(binHz > 0)) return;
    const first = Math.max(1, Math.ceil(lowHz / binHz));
    for (let k = first; k < length; k++) {
      const hz = k * binHz;
      if (hz > highHz) break;
      if (hz >= lowHz) visit(k, hz);
    }
    return;
  }
  for (let k = 0; k < length; k++) {
    const hz = bandCentre(k);
    if (hz > highHz) break;
    if (hz >= lowHz) visit(k, hz);
  }
}

// 10^x as e^(x·ln 10): the same value to the last bit or so, several times faster than Math.pow,
// which matters at thousands of bins per frame.
const POWER = Math.LN10 / 10;
const AMPLITUDE = Math.LN10 / 20;

export function power(db: number): number {
  return Math.exp(db * POWER);
}

export function amplitude(db: number): number {
  return Math.exp(db * AMPLITUDE);
}
