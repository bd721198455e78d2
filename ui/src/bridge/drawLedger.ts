// Which frames each display drew and which it never drew. A display's frames are the changes of
// the stores it draws from while it is shown. A frame that a newer one replaced before the display
// drew counts as skipped, and so does a frame the native side numbered and sent but the page never
// received (its number is missing between two that arrived).

export type FrameKind = "meters" | "spectrum";

export interface FrameCounts {
  /** Frames that reached the page. */
  received: number;
  /** Frames the native side sent: those received and those missing between their numbers. */
  sent: number;
}

export interface DisplayCounts {
  drawn: number;
  skipped: number;
  shown: boolean;
}

/** One store a shown display draws from. */
export interface FrameWatch {
  /** The store published a frame. */
  arrived(): void;
  /** The display stopped drawing from it; frames still waiting were never drawn. */
  close(): void;
}

interface KindState {
  received: number;
  missing: number;
  last: number | null;
}

interface WatchState {
  kind: FrameKind | null;
  waiting: number;
  missingSeen: number;
}

interface DisplayState {
  drawn: number;
  skipped: number;
  shown: number;
  watches: Set<WatchState>;
}

export class DrawLedger<D extends string> {
  private readonly kinds: Record<FrameKind, KindState> = {
    meters: { received: 0, missing: 0, last: null },
    spectrum: { received: 0, missing: 0, last: null },
  };
  private readonly displays = new Map<D, DisplayState>();

  constructor(displays: readonly D[]) {
    for (const d of displays) this.displays.set(d, { drawn: 0, skipped: 0, shown: 0, watches: new Set() });
  }

  /** A frame of this kind reached the page; `number` is the native side's, where it numbers them. */
  arrived(kind: FrameKind, number: number | null): void {
    const k = this.kinds[kind];
    k.received++;
    if (number === null || !Number.isFinite(number)) return;
    // A number at or below the last one is a new count (the editor was opened again): no gap.
    if (k.last !== null && number > k.last + 1) k.missing += number - k.last - 1;
    k.last = number;
  }

  /** The display is on the page; returns its removal. */
  show(display: D): () => void {
    const d = this.display(display);
    d.shown++;
    let done = false;
    return () => {
      if (done) return;
      done = true;
      d.shown--;
    };
  }

  /** The display draws from a store whose frames are of `kind` (null for a store of the page's own). */
  watch(display: D, kind: FrameKind | null): FrameWatch {
    const d = this.display(display);
    const w: WatchState = { kind, waiting: 0, missingSeen: kind ? this.kinds[kind].missing : 0 };
    d.watches.add(w);
    return {
      arrived: () => {
        if (d.watches.has(w)) w.waiting++;
      },
      close: () => {
        if (!d.watches.delete(w)) return;
        d.skipped += w.waiting + this.missingSince(w);
      },
    };
  }

  /** The display drew, from the newest frame of each of its stores. */
  drew(display: D): void {
    const d = this.display(display);
    d.drawn++;
    for (const w of d.watches) {
      d.skipped += Math.max(0, w.waiting - 1) + this.missingSince(w);
      w.waiting = 0;
      if (w.kind) w.missingSeen = this.kinds[w.kind].missing;
    }
  }

  /** Whether a display has a frame of this kind it has not drawn yet. */
  waitingFor(kind: FrameKind): boolean {
    for (const d of this.displays.values()) for (const w of d.watches) if (w.kind === kind && w.waiting > 0) return true;
    return false;
  }

  frames(): Record<FrameKind, FrameCounts> {
    const counts = (k: KindState): FrameCounts => ({ received: k.received, sent: k.received + k.missing });
    return { meters: counts(this.kinds.meters), spectrum: counts(this.kinds.spectrum) };
  }

  counts(): Record<D, DisplayCounts> {
    const out = {} as Record<D, DisplayCounts>;
    for (const [id, d] of this.displays) out[id] = { drawn: d.drawn, skipped: d.skipped, shown: d.shown > 0 };
    return out;
  }

  /** Whether any display is on the page. */
  anyShown(): boolean {
    for (const d of this.displays.values()) if (d.shown > 0) return true;
    return false;
  }

  private missingSince(w: WatchState): number {
    return w.kind ? this.kinds[w.kind].missing - w.missingSeen : 0;
  }

  private display(id: D): DisplayState {
    let d = this.displays.get(id);
    if (!d) {
      d = { drawn: 0, skipped: 0, shown: 0, watches: new Set() };
      this.displays.set(id, d);
    }
    return d;
  }
}
