// One animation-frame clock for the whole page. It runs only while something needs it (a shown
// display, the host-cost readout in view): a callback every animation frame keeps the page's
// frame timer busy. It counts frames and the late ones since the page loaded, and hands out the
// late share of each closed window.
import { FrameLateness, LATE_GAP_MS } from "./frameLateness";

export interface ClockCounts {
  /** Animation frames counted (each judged by its gap to the one before). */
  frames: number;
  late: number;
}

type Schedule = (callback: (now: number) => void) => number;
type Cancel = (handle: number) => void;

export class FrameClock {
  private counts: ClockCounts = { frames: 0, late: 0 };
  private last: number | null = null;
  private windows = new FrameLateness();
  private share = 0;
  private needs = 0;
  private handle: number | null = null;
  private readonly listeners = new Set<(share: number) => void>();

  constructor(
    private readonly schedule: Schedule = (cb) => requestAnimationFrame(cb),
    private readonly cancel: Cancel = (h) => cancelAnimationFrame(h),
  ) {}

  /** Keeps the clock running until the returned function is called. */
  need(): () => void {
    this.needs++;
    if (this.needs === 1) this.start();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.needs--;
      if (this.needs === 0) this.stop();
    };
  }

  /** Hears the late share (percent) each time a window closes. */
  onWindow(listener: (share: number) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Forgets the last frame, so that a gap the page did not run through (hidden) is not lateness. */
  restartGap(): void {
    this.last = null;
    this.windows = new FrameLateness();
  }

  /** One animation frame at `now` (ms). */
  frame(now: number): void {
    if (this.last !== null) {
      this.counts.frames++;
      if (now - this.last > LATE_GAP_MS) this.counts.late++;
    }
    this.last = now;
    const share = this.windows.frame(now);
    if (share === null) return;
    this.share = share;
    for (const listener of [...this.listeners]) listener(share);
  }

  totals(): ClockCounts {
    return { ...this.counts };
  }

  /** The late share of the last closed window, percent. */
  lastShare(): number {
    return this.share;
  }

  running(): boolean {
    return this.handle !== null;
  }

  private start(): void {
    const tick = (now: number) => {
      this.handle = this.schedule(tick);
      this.frame(now);
    };
    this.handle = this.schedule(tick);
  }

  private stop(): void {
    if (this.handle !== null) this.cancel(this.handle);
    this.handle = null;
    this.restartGap();
  }
}
