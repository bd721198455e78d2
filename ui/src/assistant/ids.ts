// Ids the engine hands out. Step ids carry a tag drawn once per page load, so a step of a
// reloaded page never takes the id of a step stored before the reload.

function randomTag(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  try {
    // Missing where the page is not a secure context (some web views' own schemes).
    if (typeof c?.randomUUID === "function") return c.randomUUID().replace(/-/g, "").slice(0, 12);
  } catch {
    // Fall through to the next source.
  }
  try {
    if (typeof c?.getRandomValues === "function") {
      const words = c.getRandomValues(new Uint32Array(2));
      return Array.from(words, (w) => w.toString(16).padStart(8, "0")).join("").slice(0, 12);
    }
  } catch {
    // Fall through to the last source.
  }
  return (Date.now().toString(36) + Math.random().toString(36).slice(2)).slice(-12);
}

export const pageLoadTag: string = randomTag();

let steps = 0;
let runs = 0;
let changes = 0;

/** "call", this page load's tag and the next step number. */
export function nextStepId(): string {
  steps += 1;
  return `call-${pageLoadTag}-${steps}`;
}

/** "cc", the time in milliseconds, "-" and the next run number. */
export function nextRunId(): string {
  runs += 1;
  return `cc${Date.now()}-${runs}`;
}

/**
 * A change record's id: "m", this page load's tag and the next number. A card stored before a
 * reload keeps its own state; a new card never inherits it.
 */
export function nextChangeId(): string {
  changes += 1;
  return `m-${pageLoadTag}-${changes}`;
}
