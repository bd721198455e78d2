// Which stores a shown canvas draws from, and which shown text samples. A store nobody draws
// from is only read by text that samples it a few times a second, or by what reads it in the
// background (the alerts), so its frames need not arrive faster than that.
import type { ObservableStore } from "./store";

/**
 * How often text that samples a store reads it: figures and sentences are read, not watched, and
 * each change of one costs the embedded web view a layout and a repaint of its own.
 */
export const READOUT_INTERVAL_MS = 250;
/** How often bars drawn in the page's markup (the Phase card's meters) follow their store. */
export const BAR_INTERVAL_MS = 150;
/** How often what reads the stores whatever is shown (the alerts) reads them. */
export const BACKGROUND_READ_MS = 250;

type Store = ObservableStore<unknown>;

/** Counts, per store, the readers of one kind that are there now. */
class Readers {
  private readonly counts = new Map<Store, number>();

  /** One more reader of the store, until the returned function is called. */
  add(store: Store): () => void {
    this.counts.set(store, (this.counts.get(store) ?? 0) + 1);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const left = (this.counts.get(store) ?? 1) - 1;
      if (left > 0) this.counts.set(store, left);
      else this.counts.delete(store);
    };
  }

  has(store: Store): boolean {
    return this.counts.has(store);
  }
}

const drawing = new Readers();
const sampling = new Readers();

/** Marks a store as drawn from until the returned function is called. */
export function drawFrom(store: Store): () => void {
  return drawing.add(store);
}

export function isDrawnFrom(store: Store): boolean {
  return drawing.has(store);
}

// The meters' wave arrays are most of a meters frame, and only the wave display draws them.
let waveDrawers = 0;

/** Marks the wave as drawn until the returned function is called. */
export function drawWave(): () => void {
  waveDrawers += 1;
  let done = false;
  return () => {
    if (done) return;
    done = true;
    waveDrawers -= 1;
  };
}

export function isWaveDrawn(): boolean {
  return waveDrawers > 0;
}

/** Marks a store as sampled by shown text until the returned function is called. */
export function sampleFrom(store: Store): () => void {
  return sampling.add(store);
}

/** The least time between two of the store's frames that anything shown can use. */
export function frameGapMs(store: Store): number {
  if (drawing.has(store)) return 0;
  return sampling.has(store) ? READOUT_INTERVAL_MS : BACKGROUND_READ_MS;
}
