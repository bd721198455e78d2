// Where a stereo pair of spectra sits (pan) and how far its energy spreads from the centre (width).
import { amplitude, DEFAULT_BINS, forEachPoint, power, type PointLayout, type Values } from "./spectrumPoints";

const LOW_HZ = 60;
const HIGH_HZ = 16000;

/** Pan of one point from its left and right powers: −1 left, 0 centre, 1 right. */
export function pointPan(l: number, r: number): number {
  const a = Math.sqrt(l);
  const b = Math.sqrt(r);
  return (b - a) / (b + a + 1e-12);
}

/** Power-weighted pan over 60 Hz–16 kHz; 0 without usable points. */
export function panOf(left: Values | null | undefined, right: Values | null | undefined, layout: PointLayout = DEFAULT_BINS): number {
  if (!left || !right) return 0;
  let weighted = 0;
  let total = 0;
  forEachPoint(layout, Math.min(left.length, right.length), LOW_HZ, HIGH_HZ, (k) => {
    const l = power(left[k]);
    const r = power(right[k]);
    const s = l + r;
    if (!(s > 1e-11) || !Number.isFinite(s)) return;
    weighted += pointPan(l, r) * s;
    total += s;
  });
  return total > 0 ? weighted / total : 0;
}

/**
 * Σ|aR − aL| / Σ(aL + aR) over 60 Hz–16 kHz: 0 when both sides carry the same level, 1 when every
 * point sits on one side. Magnitudes only: a source in anti-phase reads as centred and narrow.
 * 0 with fewer than 4 usable points.
 */
export function widthOf(left: Values | null | undefined, right: Values | null | undefined, layout: PointLayout = DEFAULT_BINS): number {
  if (!left || !right) return 0;
  let diff = 0;
  let sum = 0;
  let points = 0;
  forEachPoint(layout, Math.min(left.length, right.length), LOW_HZ, HIGH_HZ, (k) => {
    const l = amplitude(left[k]);
    const r = amplitude(right[k]);
    const s = l + r;
    if (!(s > 1e-9) || !Number.isFinite(s)) return;
    diff += Math.abs(r - l);
    sum += s;
    points++;
  });
  return points >= 4 && sum > 0 ? diff / sum : 0;
}
