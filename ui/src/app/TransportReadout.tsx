import { useEffect, useRef } from "react";
import { barPosition } from "../bridge/beatGate";
import { createSelector } from "../bridge/store";
import { metersStore, useMetersSelector } from "../bridge/stores";
import { cancelDraw, requestDraw } from "../kit/drawScheduler";

interface TransportView {
  bpm: number;
  playing: boolean;
  bar: number;
  beat: number;
}

// Re-renders once per beat; the dot follows the phase without a render.
const selectTransport = createSelector(
  metersStore,
  (m): TransportView => {
    const { bar, beat } = barPosition(m.transport);
    return { bpm: m.transport.bpm, playing: m.transport.playing, bar, beat };
  },
  (t) => `${t.bpm}|${t.playing}|${t.bar}|${t.beat}`,
);

export function bpmText(bpm: number): string {
  return Number.isInteger(bpm) ? String(bpm) : bpm.toFixed(1);
}

export function dotOpacity(playing: boolean, phase: number): number {
  return playing ? 1 - 0.8 * phase : 0.3;
}

export function TransportReadout() {
  const t = useMetersSelector(selectTransport);
  const dot = useRef<HTMLSpanElement>(null);
  const hasClock = t.bpm > 0;

  // The dot follows the phase without a render, at most once per animation frame, from the
  // newest frame. Without a clock there is no dot, and nothing to ask a frame for.
  useEffect(() => {
    if (!hasClock) return;
    const update = () => {
      const tr = metersStore.get().transport;
      const opacity = String(dotOpacity(tr.playing, barPosition(tr).phase));
      if (dot.current && dot.current.style.opacity !== opacity) dot.current.style.opacity = opacity;
    };
    update();
    const off = metersStore.subscribe(() => requestDraw(update));
    return () => {
      off();
      cancelDraw(update);
    };
  }, [hasClock]);

  if (!hasClock) {
    return (
      <span className="transport transport--idle" title="No transport from the host">
        no clock
      </span>
    );
  }
  return (
    <span className="transport" title={t.playing ? "Host transport" : "Host transport stopped"}>
      <span ref={dot} className="transport__dot" aria-hidden="true" />
      {bpmText(t.bpm)}
      <span className="transport__word"> BPM</span> · <span className="transport__word">bar </span>
      {t.bar}.{t.beat}
    </span>
  );
}
