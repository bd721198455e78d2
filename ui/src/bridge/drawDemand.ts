// Which stores a shown canvas draws from. A store nobody draws from is only read by text that
// samples it a few times a second, so its frames need not arrive faster than that.
import type { ObservableStore } from "./store";

/** How often text that samples a store reads it. */
export const READOUT_INTERVAL_MS = 150;

const drawing = new Map<ObservableStore<unknown>, number>();

/** Marks a store as drawn from until the returned function is called. */
export function drawFrom(store: ObservableStore<unknown>): () => void {
  drawing.set(store, (drawing.get(store) ?? 0) + 1);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const left = (drawing.get(store) ?? 1) - 1;
    if (left > 0) drawing.set(store, left);
    else drawing.delete(store);
  };
}

export function isDrawnFrom(store: ObservableStore<unknown>): boolean {
  return drawing.has(store);
}
