import { barPosition } from "../bridge/beatGate";
import { createSelector } from "../bridge/store";
import { metersStore, useMetersSelector } from "../bridge/stores";

interface TransportView {
  bpm: number;
  playing: boolean;
  bar: number;
  beat: number;
  phase: number;
}

// Re-renders only when something shown changes (the dot's opacity in twentieths).
const selectTransport = createSelector(
  metersStore,
  (m): TransportView => ({ bpm: m.transport.bpm, playing: m.transport.playing, ...barPosition(m.transport) }),
  (t) => `${t.bpm}|${t.playing}|${t.bar}|${t.beat}|${t.playing ? Math.round(t.phase * 20) : 0}`,
);

export function bpmText(bpm: number): string {
  return Number.isInteger(bpm) ? String(bpm) : bpm.toFixed(1);
}

export function TransportReadout() {
  const t = useMetersSelector(selectTransport);
  if (!(t.bpm > 0)) {
    return (
      <span className="transport transport--idle" title="No transport from the host">
        no clock
      </span>
    );
  }
  return (
    <span className="transport" title={t.playing ? "Host transport" : "Host transport stopped"}>
      <span className="transport__dot" style={{ opacity: t.playing ? 1 - 0.8 * t.phase : 0.3 }} aria-hidden="true" />
      {bpmText(t.bpm)} BPM · bar {t.bar}.{t.beat}
    </span>
  );
}
