// One place where canvases draw: at most once per animation frame, each display at most once,
// always from the newest data. Frames that arrive faster than the page paints are skipped
// instead of queued, and nothing runs while the page is hidden (no animation frames then).
//
// Plots (canvases of some size) draw one per animation frame while frames come on time. A web view that composites in
// software repaints, per frame, one bitmap the size of everything that changed: two plots apart
// on the card changing in one frame cost a card-sized bitmap, the same plots in two frames cost
// two plot-sized ones. Small jobs (a readout) run in whichever frame comes next.
//
// Taking turns leaves no room to spare: the wave's 30 frames and the spectrum's and Space's 15
// each a second fill every animation frame at 60 a second. So the plot whose next frame is due
// soonest goes first, and a plot whose next frame would replace it before the next animation frame
// draws in this one beside the chosen plot: a bigger bitmap once, rather than a frame never shown.

import { frameClock } from "../bridge/renderStats";

export type DrawJob = () => void;

const pending = new Set<DrawJob>();
/** The plots waiting, each with when its next frame is expected (it replaces the waiting one). */
const plots = new Map<DrawJob, number>();
let scheduled = false;
let askedAt = 0;

interface Pace {
  lastAsk: number;
  /** The usual time between two asks: the pace of the frames it draws. */
  gap: number;
  known: boolean;
}
const paces = new WeakMap<DrawJob, Pace>();
/** Until a plot's pace is known, and for plots asked seldom, its turn comes after this long. */
const SLOW_PLOT_MS = 100;
const SAME_FRAME_MS = 2;
/** How early a frame may come before its pace says. */
const FRAME_JITTER_MS = 4;
let frameGap = 1000 / 60;

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  askedAt = performance.now();
  requestAnimationFrame(flush);
}

/** The plot whose next frame is due soonest; the one that has waited longest among equals. */
function nextPlot(): DrawJob | undefined {
  let next: DrawJob | undefined;
  let soonest = Infinity;
  for (const [job, due] of plots) {
    if (due < soonest) {
      next = job;
      soonest = due;
    }
  }
  return next;
}

// Frames further apart than this mean the page is far behind the screen (or was idle): plots
// then all draw in the frame at hand, since waiting for frames of their own would starve the
// ones that change most often. A frame or two late is the web view's usual pace while it hands
// over a repaint; plots keep taking turns then, or the card-sized bitmaps come back.
const FRAME_LATE_MS = 50;
let lastFlush = -Infinity;

function flush(now: number): void {
  scheduled = false;
  frameClock.drawFrame(askedAt, now);
  const since = now - lastFlush;
  const late = since > FRAME_LATE_MS;
  if (!late) frameGap = frameGap * 0.9 + since * 0.1;
  lastFlush = now;
  const jobs = [...pending];
  pending.clear();
  if (late) {
    jobs.push(...plots.keys());
    plots.clear();
  } else {
    const plot = nextPlot();
    if (plot) {
      plots.delete(plot);
      jobs.push(plot);
    }
    const nextFrame = now + frameGap + FRAME_JITTER_MS;
    for (const [job, due] of plots) {
      if (due > nextFrame) continue;
      plots.delete(job);
      jobs.push(job);
    }
  }
  for (const job of jobs) job();
  if (plots.size > 0 || pending.size > 0) schedule();
}

/** Asks for one draw of this job in the next animation frame; repeated asks merge. */
export function requestDraw(job: DrawJob): void {
  pending.add(job);
  schedule();
}

/**
 * Asks for one draw of this plot: in the next animation frame no other plot draws in, the plot
 * whose next frame is due soonest first (by the pace of its asks so far), or sooner if waiting
 * would let its next frame replace this one. Repeated asks merge and keep the plot's place.
 */
export function requestPlotDraw(job: DrawJob): void {
  const now = performance.now();
  let pace = paces.get(job);
  if (!pace) paces.set(job, (pace = { lastAsk: now, gap: SLOW_PLOT_MS, known: false }));
  const since = now - pace.lastAsk;
  // Asks a moment apart are one frame seen twice (a store and a prop); asks far apart, a pause.
  if (since >= SAME_FRAME_MS && since < SLOW_PLOT_MS) {
    pace.gap = pace.known ? pace.gap * 0.8 + since * 0.2 : since;
    pace.known = true;
  }
  if (since >= SAME_FRAME_MS) pace.lastAsk = now;
  if (!plots.has(job)) plots.set(job, now + pace.gap);
  schedule();
}

/** Drops a job that has not drawn yet (its display went away). */
export function cancelDraw(job: DrawJob): void {
  pending.delete(job);
  plots.delete(job);
}

/**
 * Draws this job now instead of in the next animation frame (a pending ask is dropped). For a
 * canvas whose size was just reset: resetting clears it, and waiting for the next frame would
 * show the cleared canvas for one frame, or for good while nothing asks again.
 */
export function drawNow(job: DrawJob): void {
  cancelDraw(job);
  job();
}
