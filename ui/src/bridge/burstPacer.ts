// Frames that reach the page faster than the screen shows them. A sender that stalls (the editor's
// thread busy for a moment) sends the frames it owed in a burst; shown as they come, only the last
// of the burst is ever drawn. So a frame waits, in arrival order, until the displays that draw its
// kind have drawn the one before, but never past the next frame of its kind nor for long: a kind
// whose displays keep a frame waiting that long (one that cannot draw now) is not held for a while.
import type { FrameKind } from "./drawLedger";

/** How long a frame waits at most for the displays before it is passed on regardless. */
export const MAX_WAIT_MS = 50;
/** How long a kind whose displays did not draw in time goes unheld. */
export const UNHELD_MS = 1000;

export interface PacerHooks {
  /** Whether a shown display has not drawn the last frame of this kind yet. */
  waiting(kind: FrameKind): boolean;
  /** Runs after the next animation frame's drawing. */
  afterNextFrame(run: () => void): void;
  /** Whether animation frames run now (they do not while the page is hidden). */
  framesRun(): boolean;
  now(): number;
}

interface Held {
  kind: FrameKind;
  publish: () => void;
  since: number;
}

export class BurstPacer {
  private readonly queue: Held[] = [];
  private readonly unheldUntil = new Map<FrameKind, number>();
  private scheduled = false;

  constructor(private readonly hooks: PacerHooks) {}

  /** Passes the frame on now, or once the displays have drawn the one before. */
  offer(kind: FrameKind, publish: () => void): void {
    this.release();
    // A newer frame of the kind is here: the one waiting goes now, with any ahead of it.
    let older = this.queue.length - 1;
    while (older >= 0 && this.queue[older].kind !== kind) older--;
    if (older >= 0) this.queue.splice(0, older + 1).forEach((h) => h.publish());
    if (this.queue.length === 0 && !this.holds(kind)) {
      publish();
      return;
    }
    this.queue.push({ kind, publish, since: this.hooks.now() });
    this.schedule();
  }

  private holds(kind: FrameKind): boolean {
    return this.hooks.framesRun() && this.hooks.now() >= (this.unheldUntil.get(kind) ?? -Infinity) && this.hooks.waiting(kind);
  }

  /** Passes on, in order, every frame the displays are ready for or that has waited long enough. */
  private release(): void {
    const now = this.hooks.now();
    while (this.queue.length > 0) {
      const head = this.queue[0];
      if (this.holds(head.kind)) {
        if (now - head.since < MAX_WAIT_MS) break;
        this.unheldUntil.set(head.kind, now + UNHELD_MS);
      }
      this.queue.shift();
      head.publish();
    }
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.hooks.afterNextFrame(() => {
      this.scheduled = false;
      this.release();
      if (this.queue.length > 0) this.schedule();
    });
  }
}
