// How a turn stops: one error for every way the producer's Stop reaches the engine, and a wait
// that tools use so Stop ends it.

export const STOPPED = "Stopped";

export function stoppedError(): Error {
  const e = new Error(STOPPED);
  e.name = "AbortError";
  return e;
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
