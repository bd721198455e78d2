// What the page has drawn since it loaded and how many of its animation frames ran late: the
// figures behind the host-cost readout and the debug report, and what measurements of the real
// program read through `window.__kestrineRender()`.

export type DisplayId = "wave" | "spectrum" | "goniometer";

export interface RenderStats {
  drawn: Record<DisplayId, number>;
  /** Percent of animation frames that ran late in the last closed window. */
  late: number;
  tab: string;
}

const stats: RenderStats = { drawn: { wave: 0, spectrum: 0, goniometer: 0 }, late: 0, tab: "" };

export function countDraw(display: DisplayId): void {
  stats.drawn[display]++;
}

export function setLateShare(share: number): void {
  stats.late = share;
}

export function setShownTab(tab: string): void {
  stats.tab = tab;
}

/** A copy, so callers can keep it. */
export function renderStats(): RenderStats {
  return { drawn: { ...stats.drawn }, late: stats.late, tab: stats.tab };
}

if (typeof window !== "undefined") {
  (window as unknown as { __kestrineRender?: () => RenderStats }).__kestrineRender = renderStats;
}
