// One place where canvases draw: at most once per animation frame, each display at most once,
// always from the newest data. Frames that arrive faster than the page paints are skipped
// instead of queued, and nothing runs while the page is hidden (no animation frames then).

export type DrawJob = () => void;

const pending = new Set<DrawJob>();
let scheduled = false;

function flush(): void {
  scheduled = false;
  const jobs = [...pending];
  pending.clear();
  for (const job of jobs) job();
}

/** Asks for one draw of this job in the next animation frame; repeated asks merge. */
export function requestDraw(job: DrawJob): void {
  pending.add(job);
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(flush);
}

/** Drops a job that has not drawn yet (its display went away). */
export function cancelDraw(job: DrawJob): void {
  pending.delete(job);
}

/**
 * Draws this job now instead of in the next animation frame (a pending ask is dropped). For a
 * canvas whose size was just reset: resetting clears it, and waiting for the next frame would
 * show the cleared canvas for one frame, or for good while nothing asks again.
 */
export function drawNow(job: DrawJob): void {
  pending.delete(job);
  job();
}
