// What the page checks before and while it waits for a native call.

/**
 * JUCE's parser fails a whole message that holds U+0000 in a string, so the call would be lost
 * without a word; the page refuses such text itself, with this sentence, and sends nothing.
 */
export const NUL_REFUSED = "The text holds a NUL character, which Kestrine cannot take, so nothing was sent.";

/** The sentence of a call that got no answer within its bound. */
export const NO_ANSWER_IN_TIME = "The plug-in did not answer in time.";

/** Most calls answer at once or after some file work. */
export const CALL_WAIT_MS = 2 * 60_000;
/**
 * A Live call may wait behind the whole queue of the Live link (64 requests of up to 8 s each)
 * when Live hangs.
 */
export const LIVE_CALL_WAIT_MS = 10 * 60_000;

/** How long to wait for the answer, or null where the user decides (an open file dialog). */
export function answerWaitMs(name: string, arg?: Record<string, unknown>): number | null {
  if (name === "quorProject" && arg?.action === "choose") return null;
  if (name === "kestrineLive") return LIVE_CALL_WAIT_MS;
  return CALL_WAIT_MS;
}

/** True when any text in the value, an object's keys among them, holds U+0000. */
export function holdsNul(value: unknown, seen: Set<object> = new Set()): boolean {
  if (typeof value === "string") return value.includes("\u0000");
  if (typeof value !== "object" || value === null || seen.has(value)) return false;
  seen.add(value);
  if (Array.isArray(value)) return value.some((v) => holdsNul(v, seen));
  return Object.entries(value).some(([k, v]) => k.includes("\u0000") || holdsNul(v, seen));
}
