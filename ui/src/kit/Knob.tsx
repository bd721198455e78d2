import { useEffect, useRef, type KeyboardEvent, type PointerEvent } from "react";

export interface KnobProps {
  label: string;
  /** Position 0..1. */
  norm: number;
  display: string;
  onChange(norm: number): void;
  onDragStart?(): void;
  onDragEnd?(): void;
  /** Where a double-click or Delete puts the knob. */
  defaultNorm?: number;
  accent?: string;
  size?: number;
  disabled?: boolean;
  /** The value arc starts at the top instead of the left end. */
  bipolar?: boolean;
}

const DRAG_PX = 220;
const FINE_DRAG_PX = 1200;
const START_DEG = -135;
const SWEEP_DEG = 270;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

function point(c: number, r: number, deg: number): [number, number] {
  const a = (deg * Math.PI) / 180;
  return [c + r * Math.sin(a), c - r * Math.cos(a)];
}

/** An SVG arc from one angle to another (0° straight up, clockwise), or null below 0.01°. */
export function arcPath(c: number, r: number, fromDeg: number, toDeg: number): string | null {
  const lo = Math.min(fromDeg, toDeg);
  const hi = Math.max(fromDeg, toDeg);
  if (hi - lo < 0.01) return null;
  const [x0, y0] = point(c, r, lo);
  const [x1, y1] = point(c, r, hi);
  const large = hi - lo > 180 ? 1 : 0;
  return `M ${x0.toFixed(3)} ${y0.toFixed(3)} A ${r} ${r} 0 ${large} 1 ${x1.toFixed(3)} ${y1.toFixed(3)}`;
}

/** The new position for a key, or null for keys the knob does not take. */
export function knobKeyStep(key: string, shift: boolean, norm: number, defaultNorm: number | undefined): number | null {
  const small = shift ? 0.001 : 0.01;
  switch (key) {
    case "ArrowUp":
    case "ArrowRight":
      return clamp01(norm + small);
    case "ArrowDown":
    case "ArrowLeft":
      return clamp01(norm - small);
    case "PageUp":
      return clamp01(norm + 0.1);
    case "PageDown":
      return clamp01(norm - 0.1);
    case "Home":
      return 0;
    case "End":
      return 1;
    case "Backspace":
    case "Delete":
      return defaultNorm === undefined ? null : clamp01(defaultNorm);
    default:
      return null;
  }
}

/**
 * A rotary control: vertical drag (Shift for fine), wheel, keys and double-click to reset. Every
 * change is reported at once, bracketed by one drag start and one drag end per gesture.
 */
export function Knob(props: KnobProps) {
  const { label, norm, display, accent = "var(--peri)", size = 46, disabled = false, bipolar = false } = props;
  const latest = useRef(props);
  latest.current = props;
  const drag = useRef<{ pointer: number; y: number; norm: number } | null>(null);
  const wrap = useRef<HTMLDivElement>(null);

  const bracket = (next: number) => {
    const p = latest.current;
    p.onDragStart?.();
    p.onChange(clamp01(next));
    p.onDragEnd?.();
  };

  // React's wheel listener is passive, so it cannot keep the page from scrolling under the knob.
  useEffect(() => {
    const el = wrap.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const p = latest.current;
      if (p.disabled || e.deltaY === 0) return;
      const step = e.shiftKey ? 0.002 : 0.01;
      bracket(p.norm + (e.deltaY < 0 ? step : -step));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    drag.current = null;
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    latest.current.onDragEnd?.();
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (disabled || e.button !== 0 || drag.current) return;
    e.preventDefault();
    e.currentTarget.focus();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { pointer: e.pointerId, y: e.clientY, norm };
    props.onDragStart?.();
  };

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    const next = clamp01(d.norm + (d.y - e.clientY) / (e.shiftKey ? FINE_DRAG_PX : DRAG_PX));
    if (next !== latest.current.norm) latest.current.onChange(next);
  };

  const onDoubleClick = () => {
    if (disabled || props.defaultNorm === undefined) return;
    bracket(props.defaultNorm);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    const next = knobKeyStep(e.key, e.shiftKey, norm, props.defaultNorm);
    if (next === null) return;
    e.preventDefault();
    bracket(next);
  };

  const c = size / 2;
  const r = size / 2 - 5;
  const pointerDeg = START_DEG + SWEEP_DEG * clamp01(norm);
  const track = arcPath(c, r, START_DEG, START_DEG + SWEEP_DEG);
  const value = arcPath(c, r, bipolar ? 0 : START_DEG, pointerDeg);
  const [px0, py0] = point(c, r - 16, pointerDeg);
  const [px1, py1] = point(c, r - 7, pointerDeg);

  return (
    <div
      ref={wrap}
      className={["knob", disabled && "knob--disabled"].filter(Boolean).join(" ")}
      role="slider"
      tabIndex={disabled ? -1 : 0}
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={1}
      aria-valuenow={Number(clamp01(norm).toFixed(3))}
      aria-valuetext={display}
      aria-disabled={disabled || undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onDoubleClick={onDoubleClick}
      onKeyDown={onKeyDown}
    >
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        {track && <path d={track} fill="none" strokeWidth={4} strokeLinecap="round" style={{ stroke: "hsl(var(--primary) / 0.16)" }} />}
        {value && <path className="knob__value" d={value} fill="none" strokeWidth={4} strokeLinecap="round" style={{ stroke: accent }} />}
        <circle cx={c} cy={c} r={Math.max(0, r - 8)} strokeWidth={1} style={{ fill: "var(--navy-3)", stroke: "hsl(var(--primary) / 0.25)" }} />
        <line x1={px0} y1={py0} x2={px1} y2={py1} strokeWidth={2.5} strokeLinecap="round" style={{ stroke: "var(--ink)" }} />
      </svg>
      <span className="knob__label">{label}</span>
      <span className="knob__value-text">{display}</span>
    </div>
  );
}
