import { describe, expect, it } from "vitest";
import { ownCallNumbers, pageCallOffset } from "./callIds";

/** The native side: it keeps each call's number and answers later, to whatever page is loaded then. */
function fakeNative() {
  const waiting: { resultId: unknown; result: unknown }[] = [];
  let page: FakeBackend | null = null;
  return {
    load(backend: FakeBackend) {
      page = backend;
    },
    take(message: { eventId: string; payload: Record<string, unknown> }) {
      if (message.eventId === "__juce__invoke") waiting.push({ resultId: message.payload.resultId, result: `${String(message.payload.name)}: ${JSON.stringify(message.payload.params)}` });
    },
    /** Answers the oldest call still waiting, through JSON as the web view carries it. */
    answerOne() {
      const next = waiting.shift();
      if (next) page?.fromNative("__juce__complete", JSON.parse(JSON.stringify({ promiseId: next.resultId, result: next.result })));
    },
    get waiting() {
      return waiting.length;
    },
  };
}

/** JUCE's backend object and, on top, what its library does: number calls from 0 and resolve by number. */
class FakeBackend {
  private listeners = new Map<string, ((payload: unknown) => void)[]>();
  private lastId = 0;
  private promises = new Map<number, (v: unknown) => void>();
  constructor(private native: ReturnType<typeof fakeNative>) {}

  addEventListener(eventId: string, fn: (payload: unknown) => void): unknown {
    this.listeners.set(eventId, [...(this.listeners.get(eventId) ?? []), fn]);
    return eventId;
  }
  emitEvent(eventId: string, payload: unknown): void {
    this.native.take(JSON.parse(JSON.stringify({ eventId, payload })));
  }
  fromNative(eventId: string, payload: unknown): void {
    for (const fn of this.listeners.get(eventId) ?? []) fn(payload);
  }
  /** The library loads: it listens for replies. */
  loadLibrary(): void {
    this.addEventListener("__juce__complete", (p) => {
      const { promiseId, result } = p as { promiseId: number; result: unknown };
      this.promises.get(promiseId)?.(result);
      this.promises.delete(promiseId);
    });
  }
  call(name: string, ...params: unknown[]): Promise<unknown> {
    const id = this.lastId++;
    const answer = new Promise((resolve) => this.promises.set(id, resolve));
    this.emitEvent("__juce__invoke", { name, params, resultId: id });
    return answer;
  }
}

describe("the page's own call numbers", () => {
  it("a reply to the page before a reload never answers the new page's call", async () => {
    const native = fakeNative();
    const pages = [pageCallOffset(), pageCallOffset()].map((offset) => {
      const backend = new FakeBackend(native);
      ownCallNumbers(backend, offset);
      backend.loadLibrary();
      return backend;
    });
    native.load(pages[0]);
    void pages[0].call("kestrineSnapshots", { action: "rename", to: "Mezcla final · 混音 🎚" });
    native.load(pages[1]); // a reload, with the old call still waiting
    let answered: unknown = null;
    void pages[1].call("kestrineGetInfo", { name: "עברית" }).then((r) => (answered = r));
    native.answerOne(); // the old page's call: the new page has a call 0 too
    await Promise.resolve();
    expect(answered).toBeNull();
    native.answerOne();
    await Promise.resolve();
    expect(answered).toBe('kestrineGetInfo: [{"name":"עברית"}]');
    expect(native.waiting).toBe(0);
  });

  it("passes other events and replies to numbers it never sent aside", () => {
    const native = fakeNative();
    const backend = new FakeBackend(native);
    ownCallNumbers(backend, 2 ** 30);
    const seen: unknown[] = [];
    backend.addEventListener("kestrineMeters", (p) => seen.push(p));
    backend.addEventListener("__juce__complete", (p) => seen.push(p));
    backend.fromNative("kestrineMeters", { lufsM: -14.2 });
    backend.fromNative("__juce__complete", { promiseId: 2 ** 30, result: "never asked" });
    backend.fromNative("__juce__complete", { promiseId: 0, result: "an unshifted number" });
    expect(seen).toEqual([{ lufsM: -14.2 }]);
  });

  it("keeps every shifted number exact in a double", () => {
    for (let i = 0; i < 100; i++) {
      const offset = pageCallOffset();
      expect(Number.isSafeInteger(offset + 2 ** 20)).toBe(true);
      expect(offset % 2 ** 20).toBe(0);
    }
  });
});
