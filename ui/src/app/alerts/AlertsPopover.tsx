import "./alerts.css";
import { useEffect, useRef, useState, type RefObject } from "react";
import { simSnapshots } from "../../bridge/native";
import type { ComboParam } from "../../bridge/paramHooks";
import { updateDisplay } from "../../kit/analyserState";
import { CATALOGUE, meaningText, scenarioTitle, type Alert } from "./alertRules";

export interface AlertsPopoverProps {
  alerts: readonly Alert[];
  simulate: ComboParam;
  pill: RefObject<HTMLButtonElement | null>;
  onClose(): void;
  onJump(where: string): void;
}

export function AlertsPopover({ alerts, simulate, pill, onClose, onJump }: AlertsPopoverProps) {
  const box = useRef<HTMLDivElement>(null);
  const [asking, setAsking] = useState(false);
  const playing = simulate.index;
  const nameOf = (i: number) => simulate.choices[i] ?? `Scenario ${i}`;

  useEffect(() => {
    const onPointer = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (!t || box.current?.contains(t) || pill.current?.contains(t)) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose, pill]);

  const play = async (scenario: number, id: string) => {
    if (playing === scenario) {
      simulate.setIndex(0);
      return;
    }
    if (id === "envelope") {
      setAsking(true);
      try {
        const names = await simSnapshots();
        if (names.length > 0) updateDisplay((d) => ({ ...d, overlaySnaps: [...d.overlaySnaps.filter((n) => !names.includes(n)), ...names] }));
      } finally {
        setAsking(false);
      }
    }
    simulate.setIndex(scenario);
  };

  const firing = new Set(alerts.map((a) => a.id));
  return (
    <div ref={box} className="alerts-pop" role="dialog" aria-label="Alerts and detection coverage">
      <section className="alerts-pop__now">
        <h3>Alerts</h3>
        <p className="alerts-pop__lead">{alerts.length > 0 ? "What is wrong right now." : "Nothing to report right now."}</p>
        <ul className="alerts-pop__list">
          {alerts.map((a) => (
            <li key={a.id} className={`alerts-pop__alert alerts-pop__alert--${a.severity}`}>
              <span className={`dot dot--${a.severity}`} aria-hidden="true" />
              <span className="alerts-pop__text">{a.text}</span>
              <button type="button" className="link" title="Show the panel" onClick={() => onJump(a.where)}>
                {a.where}
              </button>
            </li>
          ))}
        </ul>
      </section>
      <section className="alerts-pop__coverage">
        <h3>Coverage</h3>
        <p className="alerts-pop__lead">Every verdict Kestrine can give, and a built-in scenario that trips it. Scenarios replace your audio.</p>
        <table className="alerts-pop__table">
          <tbody>
            {CATALOGUE.map((e) => {
              const on = firing.has(e.id);
              const isPlaying = playing === e.scenario;
              return (
                <tr key={e.id} data-alert={e.id}>
                  <td>
                    <span className={`dot${on ? " dot--on" : ""}`} title={on ? "Firing now" : "Quiet"} />
                  </td>
                  <td>
                    <strong>{e.title}</strong> <span className="alerts-pop__means">{meaningText(e)}</span>
                  </td>
                  <td>
                    <button
                      type="button"
                      className={`small${isPlaying ? " on warn" : ""}`}
                      title={scenarioTitle(e.scenario, nameOf(e.scenario))}
                      disabled={asking}
                      onClick={() => void play(e.scenario, e.id)}
                    >
                      {isPlaying ? "Stop" : nameOf(e.scenario)}
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </section>
      <footer className="alerts-pop__foot">
        {playing > 0 ? (
          <>
            <span className="dot dot--warn" aria-hidden="true" /> Simulating: {nameOf(playing)}.{" "}
            <button type="button" className="small" onClick={() => simulate.setIndex(0)}>
              Stop
            </button>
          </>
        ) : (
          "Key detection is covered by the A minor scenario: start it, then press Detect on the Key card."
        )}
      </footer>
    </div>
  );
}
