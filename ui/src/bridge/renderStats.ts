// What the page has drawn since it loaded: per display its draws and the frames it never drew,
// the frames that reached the page against those the native side sent, and how many animation
// frames ran late while a display was shown. The figures behind the debug report, and what
// measurements of the real program read through `window.__kestrineRender()`.
import { DrawLedger, type DisplayCounts, type FrameCounts, type FrameKind, type FrameWatch } from "./drawLedger";
import { FrameClock, type ClockCounts } from "./frameClock";

export type DisplayId = "wave" | "spectrum" | "space" | "stage" | "goniometer" | "history";
export type { FrameKind };

const DISPLAYS: readonly DisplayId[] = ["wave", "spectrum", "space", "stage", "goniometer", "history"];

export interface RenderStats {
  drawn: Record<DisplayId, number>;
  /** Per display: draws, frames never drawn, and whether it is on the page now. */
  displays: Record<DisplayId, DisplayCounts>;
  /** Frames of each kind received, and sent as the native side's numbers tell. */
  frames: Record<FrameKind, FrameCounts>;
  /** Frames that came over the frame socket rather than fetched. */
  framesBySocket: number;
  /** Animation frames judged while a display was shown, and the late ones (over 34 ms after they were asked for). */
  clock: ClockCounts;
  /** Percent of animation frames that ran late in the last closed window. */
  late: number;
  tab: string;
  /** Per display, the mean milliseconds of its recent draws (null before its first). A web view
   * may round each reading to a whole millisecond; the mean of many still tells the cost. */
  drawMs: Record<DisplayId, number | null>;
  /** Centre of each workspace tab in page pixels, by tab id, for tools that click one. */
  tabsAt: Record<string, [number, number]>;
}

const ledger = new DrawLedger<DisplayId>(DISPLAYS);
export const frameClock = new FrameClock();
let shownTab = "";
let socketFrames = 0;
const frameKinds = new WeakMap<object, FrameKind>();

if (typeof document !== "undefined") {
  // No animation frames run while the page is hidden: the gap until the next is not lateness.
  document.addEventListener("visibilitychange", () => frameClock.restartGap());
}

// The most recent draw times per display, for benchmarks of the page.
const RECENT = 512;
const drawTimes = Object.fromEntries(DISPLAYS.map((d) => [d, new Float64Array(RECENT)])) as Record<DisplayId, Float64Array>;

/** Says which kind of native frame a store holds, so gaps in their numbers reach its displays. */
export function tagFrameStore(store: object, kind: FrameKind): void {
  frameKinds.set(store, kind);
}

/** A frame came over the frame socket. */
export function countSocketFrame(): void {
  socketFrames++;
}

/** A frame reached the page; `number` is the one the native side gave it, where it numbers them. */
export function frameArrived(kind: FrameKind, number: number | null): void {
  ledger.arrived(kind, number);
}

/** The display is on the page: counted as shown, and the frames its draws ask for judged. Returns its removal. */
export function showDisplay(display: DisplayId): () => void {
  const hide = ledger.show(display);
  const release = frameClock.show();
  return () => {
    hide();
    release();
  };
}

/** The display draws from this store while the watch is open. */
export function watchFrames(display: DisplayId, store: object): FrameWatch {
  return ledger.watch(display, frameKinds.get(store) ?? null);
}

/** Whether a shown display has a frame of this kind it has not drawn yet. */
export function framesWaiting(kind: FrameKind): boolean {
  return ledger.waitingFor(kind);
}

export function countDraw(display: DisplayId, ms: number): void {
  const drawn = ledger.counts()[display].drawn;
  drawTimes[display][drawn % RECENT] = ms;
  ledger.drew(display);
}

/** Milliseconds of the most recent draws of each display (up to 512, oldest first not kept). */
export function recentDrawTimes(): Record<DisplayId, number[]> {
  const counts = ledger.counts();
  const out = {} as Record<DisplayId, number[]>;
  for (const d of DISPLAYS) out[d] = Array.from(drawTimes[d].subarray(0, Math.min(RECENT, counts[d].drawn)));
  return out;
}

export function setShownTab(tab: string): void {
  shownTab = tab;
}

const TAB_ID = "ks-tab-";

function tabCentres(): Record<string, [number, number]> {
  const out: Record<string, [number, number]> = {};
  if (typeof document === "undefined") return out;
  for (const el of document.querySelectorAll<HTMLElement>(`[role="tab"][id^="${TAB_ID}"]`)) {
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) out[el.id.slice(TAB_ID.length)] = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }
  return out;
}

function meanDrawMs(): Record<DisplayId, number | null> {
  const recent = recentDrawTimes();
  const out = {} as Record<DisplayId, number | null>;
  for (const d of DISPLAYS) out[d] = recent[d].length > 0 ? recent[d].reduce((a, b) => a + b, 0) / recent[d].length : null;
  return out;
}

/** A copy, so callers can keep it. */
export function renderStats(): RenderStats {
  const displays = ledger.counts();
  const drawn = Object.fromEntries(DISPLAYS.map((d) => [d, displays[d].drawn])) as Record<DisplayId, number>;
  return {
    drawn,
    displays,
    frames: ledger.frames(),
    framesBySocket: socketFrames,
    clock: frameClock.totals(),
    late: frameClock.lastShare(),
    tab: shownTab,
    drawMs: meanDrawMs(),
    tabsAt: tabCentres(),
  };
}

if (typeof window !== "undefined") {
  const w = window as unknown as { __kestrineRender?: () => RenderStats; __kestrineDrawTimes?: typeof recentDrawTimes };
  w.__kestrineRender = renderStats;
  w.__kestrineDrawTimes = recentDrawTimes;
}
