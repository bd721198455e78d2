// What the page has drawn since it loaded and how many of its animation frames ran late: the
// figures behind the host-cost readout and the debug report, and what measurements of the real
// program read through `window.__kestrineRender()`.

export type DisplayId = "wave" | "spectrum" | "space" | "stage" | "goniometer" | "history";

export interface RenderStats {
  drawn: Record<DisplayId, number>;
  /** Percent of animation frames that ran late in the last closed window. */
  late: number;
  tab: string;
  /** Centre of each workspace tab in page pixels, by tab id, for tools that click one. */
  tabsAt: Record<string, [number, number]>;
}

const stats: Omit<RenderStats, "tabsAt"> = { drawn: { wave: 0, spectrum: 0, space: 0, stage: 0, goniometer: 0, history: 0 }, late: 0, tab: "" };

// The most recent draw times per display, for benchmarks of the page.
const RECENT = 512;
const drawTimes: Record<DisplayId, Float64Array> = {
  wave: new Float64Array(RECENT),
  spectrum: new Float64Array(RECENT),
  space: new Float64Array(RECENT),
  stage: new Float64Array(RECENT),
  goniometer: new Float64Array(RECENT),
  history: new Float64Array(RECENT),
};

export function countDraw(display: DisplayId, ms: number): void {
  drawTimes[display][stats.drawn[display] % RECENT] = ms;
  stats.drawn[display]++;
}

/** Milliseconds of the most recent draws of each display (up to 512, oldest first not kept). */
export function recentDrawTimes(): Record<DisplayId, number[]> {
  const out = {} as Record<DisplayId, number[]>;
  for (const d of Object.keys(drawTimes) as DisplayId[]) out[d] = Array.from(drawTimes[d].subarray(0, Math.min(RECENT, stats.drawn[d])));
  return out;
}

export function setLateShare(share: number): void {
  stats.late = share;
}

export function setShownTab(tab: string): void {
  stats.tab = tab;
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

/** A copy, so callers can keep it. */
export function renderStats(): RenderStats {
  return { drawn: { ...stats.drawn }, late: stats.late, tab: stats.tab, tabsAt: tabCentres() };
}

if (typeof window !== "undefined") {
  const w = window as unknown as { __kestrineRender?: () => RenderStats; __kestrineDrawTimes?: typeof recentDrawTimes };
  w.__kestrineRender = renderStats;
  w.__kestrineDrawTimes = recentDrawTimes;
}
