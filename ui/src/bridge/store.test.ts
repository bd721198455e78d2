// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createSelector, ObservableStore } from "./store";

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
}

afterEach(() => setHidden(false));

describe("ObservableStore", () => {
  it("notifies on set and stops after unsubscribe", () => {
    const store = new ObservableStore(1);
    const listener = vi.fn();
    const off = store.subscribe(listener);
    store.set(2);
    expect(listener).toHaveBeenCalledTimes(1);
    off();
    store.set(3);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.get()).toBe(3);
  });

  it("changes silently while the document is hidden and notifies with the next set after", () => {
    const store = new ObservableStore(0);
    const listener = vi.fn();
    store.subscribe(listener);
    setHidden(true);
    store.set(1);
    store.set(2);
    expect(store.get()).toBe(2);
    expect(listener).not.toHaveBeenCalled();
    setHidden(false);
    store.set(3);
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("createSelector", () => {
  it("returns the previous object while the key is unchanged", () => {
    const store = new ObservableStore({ a: 1, b: 1 });
    const select = createSelector(store, (v) => ({ a: v.a }), (s) => String(s.a));
    const first = select();
    store.set({ a: 1, b: 2 });
    expect(select()).toBe(first);
    store.set({ a: 2, b: 2 });
    expect(select()).not.toBe(first);
    expect(select()).toEqual({ a: 2 });
  });
});
