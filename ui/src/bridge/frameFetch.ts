// In the program a frame event carries only a ticket, {frame: n}: the frame itself waits as a
// resource beside the page, because a resource reaches the page as plain bytes (its float arrays
// as raw floats) while an event's text is escaped once more on its way. This fetches the newest
// frame of a kind, one request at a time; a ticket that arrives meanwhile makes one more fetch
// once the first is done.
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

/** The kind and query the program serves a frame by. */
export const frameAsk = (kind: string, part: FramePart): string => (part === "whole" ? kind : `${kind}?${part}`);

/** Reads a frame of this kind from the page's own origin. */
export const fetchFromBackend: Fetcher = async (kind, part) => {
  const reply = await fetch(`./frames/${frameAsk(kind, part)}`, { cache: "no-store" });
  return reply.ok ? readFrameBody(await reply.arrayBuffer()) : null;
};

export class FrameFetch {
  private busy = false;
  private newest: number | null = null;
  private again = false;
  private lastStart = -Infinity;
  private timer: ReturnType<typeof setTimeout> | undefined;

  /**
   * `gapMs` is the least time between the starts of two fetches, asked at each ticket: a ticket
   * inside the gap fetches once the gap is over (the newest frame then), never more than once.
   */
  constructor(
    private readonly kind: string,
    /** Gets the frame and its number: the newest ticket's when the fetch began (null without one). */
    private readonly deliver: (payload: unknown, number: number | null) => void,
    private readonly fetcher: Fetcher = fetchFromBackend,
    private readonly gapMs: () => number = () => 0,
    /** Asked at each fetch: how much of the frame what is shown needs. */
    private readonly part: () => FramePart = () => "whole",
  ) {}

  /** `frame` is the ticket's number; the native side holds back the next frame until this one is fetched. */
  ticket(frame: number | null = null): void {
    if (frame !== null) this.newest = frame;
    if (this.busy) {
      this.again = true;
      return;
    }
    if (this.timer !== undefined) return;
    const wait = this.lastStart + this.gapMs() - performance.now();
    if (wait > 0) {
      this.timer = setTimeout(() => {
        this.timer = undefined;
        this.ticket();
      }, wait);
      return;
    }
    this.busy = true;
    this.lastStart = performance.now();
    const number = this.newest;
    void this.fetcher(this.kind, this.part())
      .then((payload) => {
        if (payload !== null && payload !== undefined) this.deliver(payload, number);
      })
      .catch(() => {
        // A frame that cannot be read is dropped; the next ticket brings a newer one.
      })
      .finally(() => {
        this.busy = false;
        if (this.again) {
          this.again = false;
          this.ticket();
        }
      });
  }
}
