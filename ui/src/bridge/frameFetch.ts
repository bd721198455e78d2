// In the program a frame event carries only a ticket, {frame: n}: the frame itself waits as a
// resource beside the page, because a resource reaches the page as plain bytes (its float arrays
// as raw floats) while an event's text is escaped once more on its way. This fetches the newest
// frame of a kind, one request at a time; a ticket that arrives meanwhile makes one more fetch
// once the first is done. Over the frame socket no ticket is needed: each ask waits there for the
// next frame, and the next ask goes once a frame is in (and the gap over).
import { readFrameBody } from "./frameBytes";
import { isObject } from "./read";

/** Whether an event payload is a ticket rather than the frame itself. */
export function isTicket(payload: unknown): boolean {
  return isObject(payload) && typeof payload.frame === "number" && Object.keys(payload).length === 1;
}

/**
 * How much of a frame to fetch: all of it; "lean", without its float arrays; "nowave", without
 * the meters' wave arrays (the arrays left out read as empty).
 */
export type FramePart = "whole" | "lean" | "nowave";

export type Fetcher = (kind: string, part: FramePart) => Promise<unknown>;

/** A frame, with the native side's number for it where the road it came by carries one. */
export interface Fetched {
  payload: unknown;
  number: number | null;
}

/** Where frames come from. */
export interface FrameSource {
  /**
   * A frame of the kind: the first numbered above `after` where the source waits for frames (it
   * answers once there is one), else the newest; null where there is none.
   */
  take(kind: string, part: FramePart, after: number): Promise<Fetched | null>;
  /** Whether the source waits for each next frame itself: no ticket is needed to ask again. */
  streams(): boolean;
}

/** The kind and query the program serves a frame by. */
export const frameAsk = (kind: string, part: FramePart): string => (part === "whole" ? kind : `${kind}?${part}`);

/** Reads a frame of this kind from the page's own origin. */
export const fetchFromBackend: Fetcher = async (kind, part) => {
  const reply = await fetch(`./frames/${frameAsk(kind, part)}`, { cache: "no-store" });
  return reply.ok ? readFrameBody(await reply.arrayBuffer()) : null;
};

/** A source that fetches the newest frame, told of each by a ticket. */
export const fetchingSource = (fetcher: Fetcher = fetchFromBackend): FrameSource => ({
  take: async (kind, part) => ({ payload: await fetcher(kind, part), number: null }),
  streams: () => false,
});

/**
 * The editor makes a frame every 33 ms. A waiting ask sent this much before a gap is over is
 * answered by the frame made when it is over, not by the one after.
 */
export const STREAM_LEAD_MS = 1000 / 30 / 2;

export class FrameFetch {
  private busy = false;
  private newest: number | null = null;
  /** The number of the newest frame handed on (0 before any). */
  private had = 0;
  private again = false;
  private lastStart = -Infinity;
  private lastArrival = -Infinity;
  private timer: ReturnType<typeof setTimeout> | undefined;

  /**
   * `gapMs` is the least time between two frames, asked at each ticket or, while the source
   * streams, after each frame: a ticket inside the gap fetches once the gap is over (the newest
   * frame then), never more than once.
   */
  constructor(
    private readonly kind: string,
    /** Gets the frame and its number: the source's, else the newest ticket's when the fetch began (null without one). */
    private readonly deliver: (payload: unknown, number: number | null) => void,
    private readonly source: FrameSource = fetchingSource(),
    private readonly gapMs: () => number = () => 0,
    /** Asked at each fetch: how much of the frame what is shown needs. */
    private readonly part: () => FramePart = () => "whole",
  ) {}

  /** `frame` is the ticket's number; the native side holds back the next frame until this one is fetched. */
  ticket(frame: number | null = null): void {
    if (frame !== null) this.newest = frame;
    this.take();
  }

  /** When the next ask may go. */
  private nextAt(): number {
    const gap = this.gapMs();
    if (gap <= 0) return -Infinity;
    return this.source.streams() ? this.lastArrival + gap - STREAM_LEAD_MS : this.lastStart + gap;
  }

  private take(): void {
    if (this.busy) {
      this.again = true;
      return;
    }
    if (this.timer !== undefined) return;
    const wait = this.nextAt() - performance.now();
    if (wait > 0) {
      this.timer = setTimeout(() => {
        this.timer = undefined;
        this.take();
      }, wait);
      return;
    }
    this.busy = true;
    this.lastStart = performance.now();
    const ticketNumber = this.newest;
    void this.source
      .take(this.kind, this.part(), this.had)
      .then((got) => {
        if (got === null) return;
        const number = got.number ?? ticketNumber;
        // Counted as had even when it cannot be read: the next ask waits for a newer one.
        if (number !== null) this.had = Math.max(this.had, number);
        if (got.payload === null || got.payload === undefined) return;
        this.lastArrival = performance.now();
        this.deliver(got.payload, number);
      })
      .catch(() => {
        // A frame that cannot be read is dropped; the next ticket brings a newer one.
      })
      .finally(() => {
        this.busy = false;
        // While the source streams, each frame is asked for as soon as the one before is in.
        if (this.again || this.source.streams()) {
          this.again = false;
          this.take();
        }
      });
  }
}
