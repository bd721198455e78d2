// One animation-frame clock for the whole page. It counts frames and the late ones since the page
// loaded, and hands out the late share of each closed window. While displays are shown it judges
// the frames their draws ask for, each by how long after the ask it came; a loop of its own, a
// callback every animation frame, runs only while something needs every frame judged (the
// host-cost readout in view): it keeps the web view's rendering busy sixty times a second, which
// on a tab that draws ten times a second costs more than the drawing.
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
  private shown = 0;
  private judgeNextDraw = true;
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

  /** Counts a shown display until the returned function is called: its draws' frames are judged. */
  show(): () => void {
    this.shown++;
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.shown--;
    };
  }

  /**
   * A frame that a draw asked for at `askedAt` ran at `now` (ms, the clock of the frames). Judged
   * while a display is shown and the clock's own loop is not running (it judges every frame then).
   */
  drawFrame(askedAt: number, now: number): void {
    if (this.shown === 0 || this.handle !== null) return;
    const judged = this.judgeNextDraw;
    this.judgeNextDraw = true;
    this.frame(now, judged ? askedAt : null);
  }

  /** Hears the late share (percent) each time a window closes. */
  onWindow(listener: (share: number) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Forgets the last frame and the pending ask, so that a gap the page did not run through (hidden) is not lateness. */
  restartGap(): void {
    this.last = null;
    this.judgeNextDraw = false;
    this.windows = new FrameLateness();
  }

  /** One animation frame at `now` (ms), asked for at `askedAt`: by default the frame before; null judges nothing. */
  frame(now: number, askedAt: number | null = this.last): void {
    if (askedAt !== null) {
      this.counts.frames++;
      if (now - askedAt > LATE_GAP_MS) this.counts.late++;
    }
    this.last = now;
    const share = this.windows.frame(now, askedAt);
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
