// The last minute of loudness: one sample per 100 ms at most, each stamped with the time it was
// taken. Samples are placed by their time, not their count, so the plot spans sixty seconds
// whatever rate the frames arrive at, and a pause in the frames (the page hidden, the card away)
// shows as a break instead of being closed up.

export interface HistorySample {
  /** milliseconds, the page's clock */
  t: number;
  /** momentary, LUFS */
  m: number;
  /** short-term, LUFS */
  s: number;
  /** the higher of the two true peaks, dBTP */
  tp: number;
}

export const HISTORY_SECONDS = 60;
export const HISTORY_WINDOW_MS = HISTORY_SECONDS * 1000;
export const SAMPLE_INTERVAL_MS = 100;
export const MAX_SAMPLES = 600;
/** Frames come 30 times a second; a longer silence between two samples is a pause. */
export const GAP_MS = 1000;

export class LoudnessHistory {
  private items: HistorySample[] = [];
  private version = 0;

  /** Adds a sample unless the last one is less than 100 ms old; true when it was added. */
  push(sample: HistorySample): boolean {
    const last = this.items.at(-1);
    // A clock that went backwards (a new page clock) starts the history again.
    if (last && sample.t < last.t) this.items = [];
    else if (last && sample.t - last.t < SAMPLE_INTERVAL_MS) return false;
    this.items.push(sample);
    const oldest = sample.t - HISTORY_WINDOW_MS;
    let drop = 0;
    while (drop < this.items.length && (this.items[drop].t <= oldest || this.items.length - drop > MAX_SAMPLES)) drop++;
    if (drop > 0) this.items.splice(0, drop);
    this.version++;
    return true;
  }

  clear(): void {
    this.items = [];
    this.version++;
  }

  samples(): readonly HistorySample[] {
    return this.items;
  }

  /** Changes with every sample added or dropped. */
  get changes(): number {
    return this.version;
  }
}

/**
 * Where a sample sits across the plot, 0 (sixty seconds ago) to 1 (now), "now" being the newest
 * sample. At one sample per 100 ms this is sample i of n at (i + 600 − n) / 599.
 */
export function historyX(t: number, newest: number): number {
  return 1 - (newest - t) / (HISTORY_WINDOW_MS - SAMPLE_INTERVAL_MS);
}

/** Runs of samples with no pause between neighbours; a line is drawn along each run alone. */
export function historyRuns(samples: readonly HistorySample[]): HistorySample[][] {
  const runs: HistorySample[][] = [];
  let run: HistorySample[] = [];
  for (const s of samples) {
    const prev = run.at(-1);
    if (prev && s.t - prev.t > GAP_MS) {
      runs.push(run);
      run = [];
    }
    run.push(s);
  }
  if (run.length) runs.push(run);
  return runs;
}

export const HISTORY_TOP_DB = 0;
export const HISTORY_FLOOR_DB = -48;

/** A value's height on the plot's scale, 0 (top, 0 dB) to 1 (floor, −48 dB); no reading sits on the floor. */
export function historyY(v: number): number {
  const clamped = v <= -99 ? HISTORY_FLOOR_DB : Math.min(HISTORY_TOP_DB, Math.max(HISTORY_FLOOR_DB, v));
  return (HISTORY_TOP_DB - clamped) / (HISTORY_TOP_DB - HISTORY_FLOOR_DB);
}
