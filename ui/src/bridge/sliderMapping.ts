// Control position <-> parameter value for the slider relays.
import type { Mapping } from "./params";

export interface SliderRange {
  start: number;
  end: number;
  skew: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The relay's range when it reports a usable one, else the fallback with skew 1. */
export function rangeFrom(
  props: { start?: unknown; end?: unknown; skew?: unknown } | undefined,
  fallback: { start: number; end: number },
): SliderRange {
  if (props && finite(props.start) && finite(props.end) && props.start !== props.end) {
    const skew = finite(props.skew) && props.skew > 0 ? props.skew : 1;
    return { start: props.start, end: props.end, skew };
  }
  return { start: fallback.start, end: fallback.end, skew: 1 };
}

export function clampToRange(value: number, r: SliderRange): number {
  return clamp(value, Math.min(r.start, r.end), Math.max(r.start, r.end));
}

/** Position 0..1 of a value on the control. */
export function positionOf(value: number, r: SliderRange, mapping: Mapping): number {
  const v = clampToRange(value, r);
  if (mapping === "log" && r.start > 0 && r.end > 0) {
    return clamp(Math.log(v / r.start) / Math.log(r.end / r.start), 0, 1);
  }
  return clamp((v - r.start) / (r.end - r.start), 0, 1);
}

export function valueAt(position: number, r: SliderRange, mapping: Mapping): number {
  const p = clamp(position, 0, 1);
  if (mapping === "log" && r.start > 0 && r.end > 0) return r.start * Math.pow(r.end / r.start, p);
  return r.start + (r.end - r.start) * p;
}

/** The normalised value the relay expects; the frontend library maps it back through the skew. */
export function relayNormalised(value: number, r: SliderRange): number {
  return Math.pow(clamp((value - r.start) / (r.end - r.start), 0, 1), r.skew);
}
