// A native function's reply names its call by a number the page gave it, and JUCE's library
// numbers a page's calls from 0. After a reload, the reply to a call the old page made, still on
// its way, would answer the new page's call of the same number with another function's result.
// So each page load shifts the numbers it sends by an offset of its own, and only replies to its
// own numbers reach the library.
import { isObject } from "./read";

const INVOKE = "__juce__invoke";
const COMPLETE = "__juce__complete";

interface Backend {
  addEventListener(eventId: string, fn: (payload: unknown) => void): unknown;
  emitEvent(eventId: string, payload: unknown): void;
}

/** A random whole number of calls, kept low enough that every shifted number stays exact in a double. */
export function pageCallOffset(): number {
  const words = new Uint32Array(1);
  crypto.getRandomValues(words);
  return (words[0] + 1) * 2 ** 20;
}

/**
 * Makes the backend's calls carry `offset` + the library's number, and hands the library only the
 * replies to this page's calls, with its own number back. Call it before the library loads.
 */
export function ownCallNumbers(backend: Backend, offset: number): void {
  let sent = 0;
  const emit = backend.emitEvent.bind(backend);
  backend.emitEvent = (eventId, payload) => {
    if (eventId === INVOKE && isObject(payload) && Number.isSafeInteger(payload.resultId)) {
      sent = Math.max(sent, (payload.resultId as number) + 1);
      emit(eventId, { ...payload, resultId: (payload.resultId as number) + offset });
      return;
    }
    emit(eventId, payload);
  };
  const listen = backend.addEventListener.bind(backend);
  backend.addEventListener = (eventId, fn) => {
    if (eventId !== COMPLETE) return listen(eventId, fn);
    return listen(eventId, (payload) => {
      if (!isObject(payload) || typeof payload.promiseId !== "number") return;
      const own = payload.promiseId - offset;
      if (!Number.isInteger(own) || own < 0 || own >= sent) return; // another page's call
      fn({ ...payload, promiseId: own });
    });
  };
}
