import { useEffect } from "react";
import type { MetersFrame } from "../../bridge/frames";
import type { ExperimentState } from "../../bridge/liveRecords";
import { signed } from "../../kit/numberText";
import { CorrelationMeter } from "./meters";
import { deepestBand, lowEndVerdict, outcomeText, silentReferenceVerdict, type LowEndState } from "./lowEnd";
import { refSilent, SILENT_REFERENCE_TEXT } from "./phaseReadings";
import { resolveExperiment, startExperiment, syncExperiment, useLowEndExperiment, type ExperimentDeps } from "./lowEndExperiment";

export interface LowEndPanelProps {
  meters: Pick<MetersFrame, "refActive" | "refSource" | "refPeer" | "refRms" | "refLowCorr" | "refLowSum" | "refLowBandSum" | "refLowBandLevel">;
  live: { connected: boolean; instanceName: string };
  experiment(kind: "polarity" | "cut", hz: number): Promise<ExperimentState | null>;
  resolve(keep: boolean): Promise<ExperimentState | null>;
  status(): Promise<ExperimentState | null>;
  trace(line: string): void;
}

const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** The low end against the reference, and the experiments that try a fix and measure it. */
export function LowEndPanel({ meters: m, live, experiment, resolve, status, trace }: LowEndPanelProps) {
  const { state, resolving } = useLowEndExperiment();
  const deps: ExperimentDeps = { experiment, resolve, status, trace, wait };
  // Asked at every mount: the experiment outlives this panel, and a reloaded page too.
  useEffect(() => {
    void syncExperiment({ experiment, resolve, status, trace, wait });
  }, [experiment, resolve, status, trace]);

  const start = (kind: "polarity" | "cut", hz: number) => void startExperiment(kind, hz, deps);
  const finish = (keep: boolean) => void resolveExperiment(keep, deps);

  // Without a reference the readings mean nothing, but a change still in place keeps its way back.
  if (!m.refActive) {
    if (state.kind === "idle") return null;
    return (
      <div className="low-end">
        <div className="low-end__fix" role="group" aria-label="Try a fix">
          <FixRow state={state} resolving={resolving} onResolve={finish} />
        </div>
      </div>
    );
  }
  const peer = m.refSource === "peer" && m.refPeer ? m.refPeer : "";
  const who = peer || "the reference";
  const silent = refSilent(m);
  const verdict = silent ? silentReferenceVerdict(who) : lowEndVerdict(m.refLowSum, who);
  const deepest = deepestBand(m.refLowBandSum, m.refLowBandLevel);

  const showFix = (!silent && m.refLowSum < 0) || state.kind !== "idle";
  const target = live.instanceName || "this track";

  return (
    <div className="low-end">
      <CorrelationMeter value={m.refLowCorr} label="Low end ↔ Ref (<150 Hz)" inactive={silent} inactiveText={SILENT_REFERENCE_TEXT} />
      <div className="low-end__sum">
        <span>Low-end sum</span>
        <span className="low-end__value">{silent ? "--" : `${signed(m.refLowSum)} dB vs power add`}</span>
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
                onClick={() => start("polarity", 0)}
              >
                Polarity flip
              </button>
              {live.connected && peer && deepest !== null && (
                <button
                  type="button"
                  className="button"
                  title={`Through the Live link: a -4 dB bell at ${deepest} Hz on band 8 of an EQ Eight before Kestrine on ${target}, measured before and after. Needs this instance named after its Live track.`}
                  onClick={() => start("cut", deepest)}
                >
                  {`Cut ${deepest} Hz in Live`}
                </button>
              )}
            </>
          )}
          {state.kind !== "idle" && <FixRow state={state} resolving={resolving} onResolve={finish} />}
        </div>
      )}
    </div>
  );
}

function FixRow({ state, resolving, onResolve }: { state: LowEndState; resolving: boolean; onResolve(keep: boolean): void }) {
  if (state.kind === "running") {
    return (
      <span className="low-end__running" role="status">
        {state.experiment === "polarity" ? "Measuring, flipping, measuring again…" : `Measuring, cutting ${state.hz} Hz in Live, measuring again…`}
      </span>
    );
  }
  if (state.kind === "done") return <DoneRow result={state.result} error={state.error ?? ""} busy={resolving} onResolve={onResolve} />;
  if (state.kind === "note") {
    return (
      <span className="low-end__note" role="status">
        {state.text}
      </span>
    );
  }
  return null;
}

function DoneRow({ result, error, busy, onResolve }: { result: ExperimentState; error: string; busy: boolean; onResolve(keep: boolean): void }) {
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
      {error && (
        <span className="low-end__note low-end--bad" role="status">
          {error}
        </span>
      )}
    </>
  );
}
