// Counts animation frames and how many of them ran late, in 2-second windows. A frame is late when
// it came more than LATE_GAP_MS after it was asked for: by default the frame before it, for a
// clock that asks for every frame.

export const LATE_GAP_MS = 34;
export const WINDOW_MS = 2000;

export function lateShare(frames: number, late: number): number {
  return frames > 0 ? Math.round((100 * late) / frames) : 0;
}

export class FrameLateness {
  private frames = 0;
  private late = 0;
  private last: number | null = null;
  private windowStart: number | null = null;

  /** Feeds one animation frame, asked for at `askedAt`; returns the new share when a window closed, else null. */
  frame(now: number, askedAt: number | null = this.last): number | null {
    if (this.windowStart === null) this.windowStart = now;
    if (askedAt !== null) {
      this.frames++;
      if (now - askedAt > LATE_GAP_MS) this.late++;
    }
    this.last = now;
    if (now - this.windowStart < WINDOW_MS) return null;
    const share = lateShare(this.frames, this.late);
    this.frames = 0;
    this.late = 0;
    this.windowStart = now;
    return share;
  }
}
