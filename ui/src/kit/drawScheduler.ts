// One place where canvases draw: at most once per animation frame, each display at most once,
// always from the newest data. Frames that arrive faster than the page paints are skipped
// instead of queued, and nothing runs while the page is hidden (no animation frames then).
//
// Plots (canvases of some size) draw one per animation frame while frames come on time. A web view that composites in
// software repaints, per frame, one bitmap the size of everything that changed: two plots apart
// on the card changing in one frame cost a card-sized bitmap, the same plots in two frames cost
// two plot-sized ones. Small jobs (a readout) run in whichever frame comes next.

import { frameClock } from "../bridge/renderStats";

export type DrawJob = () => void;

const pending = new Set<DrawJob>();
const plots = new Set<DrawJob>();
let scheduled = false;
let askedAt = 0;

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  askedAt = performance.now();
  requestAnimationFrame(flush);
}

function nextPlot(): DrawJob | undefined {
  for (const job of plots) return job;
  return undefined;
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
  const late = now - lastFlush > FRAME_LATE_MS;
  lastFlush = now;
  const jobs = [...pending];
  pending.clear();
  if (late) {
    jobs.push(...plots);
    plots.clear();
  } else {
    const plot = nextPlot();
    if (plot) {
      plots.delete(plot);
      jobs.push(plot);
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
 * that has waited longest first. Repeated asks merge and keep the plot's place.
 */
export function requestPlotDraw(job: DrawJob): void {
  plots.add(job);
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
