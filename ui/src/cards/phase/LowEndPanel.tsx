import { useEffect, useRef, useState } from "react";
import type { MetersFrame } from "../../bridge/frames";
import type { ExperimentState } from "../../bridge/liveRecords";
import { signed } from "../../kit/numberText";
import { CorrelationMeter } from "./meters";
import { afterResolve, afterStart, deepestBand, lowEndVerdict, outcomeText, startTrace, type LowEndState } from "./lowEnd";

const NOTE_MS = 5000;

export interface LowEndPanelProps {
  meters: Pick<MetersFrame, "refActive" | "refSource" | "refPeer" | "refLowCorr" | "refLowSum" | "refLowBandSum" | "refLowBandLevel">;
  live: { connected: boolean; instanceName: string };
  experiment(kind: "polarity" | "cut", hz: number): Promise<ExperimentState | null>;
  resolve(keep: boolean): Promise<ExperimentState | null>;
  trace(line: string): void;
}

/** The low end against the reference, and the experiments that try a fix and measure it. */
export function LowEndPanel({ meters: m, live, experiment, resolve, trace }: LowEndPanelProps) {
  const [state, setState] = useState<LowEndState>({ kind: "idle" });
  const [resolving, setResolving] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (state.kind !== "note") return;
    const t = setTimeout(() => setState({ kind: "idle" }), NOTE_MS);
    return () => clearTimeout(t);
  }, [state]);

  if (!m.refActive) return null;
  const peer = m.refSource === "peer" && m.refPeer ? m.refPeer : "";
  const who = peer || "the reference";
  const verdict = lowEndVerdict(m.refLowSum, who);
  const deepest = deepestBand(m.refLowBandSum, m.refLowBandLevel);

  const start = async (kind: "polarity" | "cut", hz: number) => {
    trace(startTrace(kind, hz));
    setState({ kind: "running", experiment: kind, hz });
    const reply = await experiment(kind, hz);
    if (mounted.current) setState(afterStart(reply));
  };
  const finish = async (keep: boolean) => {
    // One answer per outcome: a second press would resolve an experiment that is no longer there.
    if (resolving) return;
    setResolving(true);
    trace(`experiment ${keep ? "kept" : "put back"}`);
    const reply = await resolve(keep);
    if (!mounted.current) return;
    setResolving(false);
    setState(afterResolve(keep, reply));
  };

  const showFix = m.refLowSum < 0 || state.kind !== "idle";
  const target = live.instanceName || "this track";

  return (
    <div className="low-end">
      <CorrelationMeter value={m.refLowCorr} label="Low end ↔ Ref (<150 Hz)" />
      <div className="low-end__sum">
        <span>Low-end sum</span>
        <span className="low-end__value">{`${signed(m.refLowSum)} dB vs power add`}</span>
      </div>
      <p className={`low-end__verdict low-end--${verdict.tone}`}>{verdict.text}</p>
      {showFix && (
        <div className="low-end__fix" role="group" aria-label="Try a fix">
          {state.kind === "idle" && (
            <>
              <span className="low-end__label">Try</span>
              <button
                type="button"
                className="button"
                title="Flip this instance's polarity for a moment and measure the low-end sum before and after. Keep it or put it back."
                onClick={() => void start("polarity", 0)}
              >
                Polarity flip
              </button>
              {live.connected && peer && deepest !== null && (
                <button
                  type="button"
                  className="button"
                  title={`Through the Live link: a -4 dB bell at ${deepest} Hz on band 8 of an EQ Eight before Kestrine on ${target}, measured before and after. Needs this instance named after its Live track.`}
                  onClick={() => void start("cut", deepest)}
                >
                  {`Cut ${deepest} Hz in Live`}
                </button>
              )}
            </>
          )}
          {state.kind === "running" && (
            <span className="low-end__running" role="status">
              {state.experiment === "polarity"
                ? "Measuring, flipping, measuring again…"
                : `Measuring, cutting ${state.hz} Hz in Live, measuring again…`}
            </span>
          )}
          {state.kind === "done" && <DoneRow result={state.result} busy={resolving} onResolve={(keep) => void finish(keep)} />}
          {state.kind === "note" && (
            <span className="low-end__note" role="status">
              {state.text}
            </span>
          )}
        </div>
      )}
    </div>
  );
}

function DoneRow({ result, busy, onResolve }: { result: ExperimentState; busy: boolean; onResolve(keep: boolean): void }) {
  const outcome = outcomeText(result);
  const better = result.delta >= 1;
  return (
    <>
      <span className={`low-end__outcome low-end--${outcome.tone}`} role="status">
        {outcome.text}
      </span>
      <button type="button" className={better ? "button button--primary" : "button"} disabled={busy} onClick={() => onResolve(true)}>
        Keep
      </button>
      <button type="button" className={better ? "button" : "button button--primary"} disabled={busy} onClick={() => onResolve(false)}>
        Put back
      </button>
    </>
  );
}
