// The low-end experiment as the page knows it, kept for the page's lifetime: leaving the Phase
// card while an experiment runs or waits for Keep or Put back still leaves the way to resolve it.
// The experiment itself lives in the editor; a panel that mounts (after a tab switch or a reload)
// asks it where it stands.
import { useSyncExternalStore } from "react";
import type { ExperimentState } from "../../bridge/liveRecords";
import { StateStore } from "../../bridge/store";
import { afterResolve, afterStart, startTrace, type LowEndState } from "./lowEnd";

export interface LowEndExperiment {
  state: LowEndState;
  resolving: boolean;
}

export interface ExperimentDeps {
  experiment(kind: "polarity" | "cut", hz: number): Promise<ExperimentState | null>;
  resolve(keep: boolean): Promise<ExperimentState | null>;
  status(): Promise<ExperimentState | null>;
  trace(line: string): void;
  wait(ms: number): Promise<void>;
}

export const NOTE_MS = 5000;
/** How often a running experiment that this page did not start is asked for its outcome. */
export const FOLLOW_MS = 400;

const RUNNING_PHASES = new Set(["baseline", "applying", "settling", "measuring"]);

export const lowEndStore = new StateStore<LowEndExperiment>({ state: { kind: "idle" }, resolving: false });

export function useLowEndExperiment(): LowEndExperiment {
  return useSyncExternalStore(lowEndStore.subscribe, lowEndStore.get);
}

// A start of this page still waiting for its reply: that reply, not a status, ends the run.
let startPending = false;
let following = false;
// Every start and resolve moves it on, so a status asked before one of them changes nothing.
let epoch = 0;
let noteTimer: ReturnType<typeof setTimeout> | undefined;

function show(state: LowEndState): void {
  lowEndStore.update((s) => ({ ...s, state }));
  clearTimeout(noteTimer);
  if (state.kind !== "note") return;
  noteTimer = setTimeout(() => {
    if (lowEndStore.get().state === state) lowEndStore.update((s) => ({ ...s, state: { kind: "idle" } }));
  }, NOTE_MS);
}

const runningOf = (r: ExperimentState): LowEndState => ({ kind: "running", experiment: r.kind === "cut" ? "cut" : "polarity", hz: r.hz });

/**
 * What an editor's status turns the page's state into. A done experiment always shows, with its
 * Keep and Put back; an idle editor ends a run whose start reply this page has lost (a reload)
 * and an outcome that no longer waits there.
 */
export function fromStatus(current: LowEndState, status: ExperimentState): LowEndState {
  if (status.phase === "done" && status.ok) return current.kind === "done" ? { ...current, result: status } : { kind: "done", result: status };
  if (RUNNING_PHASES.has(status.phase)) return runningOf(status);
  if (current.kind === "running") return status.error ? { kind: "note", text: status.error } : { kind: "idle" };
  if (current.kind === "done") return { kind: "idle" };
  return current;
}

export async function startExperiment(kind: "polarity" | "cut", hz: number, deps: ExperimentDeps): Promise<void> {
  const s = lowEndStore.get();
  if (s.state.kind === "running" || s.state.kind === "done" || startPending) return;
  epoch++;
  deps.trace(startTrace(kind, hz));
  show({ kind: "running", experiment: kind, hz });
  startPending = true;
  let reply: ExperimentState | null;
  try {
    reply = await deps.experiment(kind, hz);
  } finally {
    startPending = false;
  }
  epoch++;
  show(afterStart(reply));
}

export async function resolveExperiment(keep: boolean, deps: ExperimentDeps): Promise<void> {
  // One answer per outcome: a second press would resolve an experiment that is no longer there.
  const s = lowEndStore.get();
  if (s.resolving || s.state.kind !== "done") return;
  epoch++;
  lowEndStore.update({ ...s, resolving: true });
  deps.trace(`experiment ${keep ? "kept" : "put back"}`);
  const reply = await deps.resolve(keep);
  epoch++;
  lowEndStore.update((now) => ({ ...now, resolving: false }));
  show(afterResolve(keep, reply, s.state.result));
}

/** Asks the editor where the experiment stands; follows a run this page did not start until it ends. */
export async function syncExperiment(deps: ExperimentDeps): Promise<void> {
  if (!(await applyStatus(deps))) return;
  if (following) return;
  following = true;
  try {
    while (lowEndStore.get().state.kind === "running" && !startPending) {
      await deps.wait(FOLLOW_MS);
      if (!(await applyStatus(deps))) break;
    }
  } finally {
    following = false;
  }
}

// False when the editor did not answer.
async function applyStatus(deps: ExperimentDeps): Promise<boolean> {
  const asked = epoch;
  const status = await deps.status();
  if (!status) return false;
  const s = lowEndStore.get();
  if (asked !== epoch || startPending || s.resolving) return true;
  const next = fromStatus(s.state, status);
  if (next !== s.state) show(next);
  return true;
}

/** For tests: the page as freshly loaded. */
export function resetLowEndExperiment(): void {
  clearTimeout(noteTimer);
  startPending = false;
  following = false;
  epoch++;
  lowEndStore.update({ state: { kind: "idle" }, resolving: false });
}
