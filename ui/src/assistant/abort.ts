// How a turn stops: one error for every way the producer's Stop reaches the engine, and a wait
// that tools use so Stop ends it.
import type { ProviderHistory } from "./types";

export const STOPPED = "Stopped";
/** What the model reads for a call it asked for that Stop kept from running. */
export const NOT_RUN_STOPPED = "Not run: the producer pressed Stop, so nothing was changed by this call.";

/** A stopped turn's error; it carries the provider history when the turn got as far as answering
 * tool calls, so the next turn's model knows what those calls changed in Live. */
export interface StoppedError extends Error {
  history?: ProviderHistory;
}

export function stoppedError(history?: ProviderHistory): StoppedError {
  const e: StoppedError = new Error(STOPPED);
  e.name = "AbortError";
  if (history) e.history = history;
  return e;
}

/** The history a stopped turn left to continue from, when it left one. */
export function stoppedHistory(e: unknown): ProviderHistory | undefined {
  return e instanceof Error && e.name === "AbortError" ? (e as StoppedError).history : undefined;
}

export function throwIfStopped(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw stoppedError();
}

/**
 * Whether a turn ended because it was stopped. Decided by the turn's own signal: an error text
 * that happens to contain "abort" (a dropped connection, a tool's message) is not a Stop.
 */
export function turnWasStopped(signal: AbortSignal | undefined): boolean {
  return Boolean(signal?.aborted);
}

/** Waits ms, or less when the signal aborts first; resolves true when it waited the whole time. */
export function waitUnlessStopped(ms: number, signal: AbortSignal | undefined): Promise<boolean> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve(false);
    const done = (whole: boolean) => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
      resolve(whole);
    };
    const onAbort = () => done(false);
    const timer = setTimeout(() => done(true), ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}
