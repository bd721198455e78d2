// The Analyser card's own state: its display settings (kept for the page's lifetime) and the
// peers state the editor reported at start. The card reads it, the shell reads it for the debug
// report and to leave a display focus, and the card's sync sends it to the native side.
import { useSyncExternalStore } from "react";
import type { PeersState } from "../../bridge/frames";
import { initialDisplayState, type DisplayState } from "./displayState";

type Listener = () => void;

class StateStore<T> {
  private readonly listeners = new Set<Listener>();
  constructor(private value: T) {}
  get = (): T => this.value;
  update = (change: T | ((previous: T) => T)): void => {
    const next = typeof change === "function" ? (change as (previous: T) => T)(this.value) : change;
    if (Object.is(next, this.value)) return;
    this.value = next;
    for (const listener of [...this.listeners]) listener();
  };
  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

export const displayStore = new StateStore<DisplayState>(initialDisplayState());
export const startPeersStore = new StateStore<PeersState | null>(null);

export const updateDisplay = displayStore.update;

export function useDisplayState(): DisplayState {
  return useSyncExternalStore(displayStore.subscribe, displayStore.get);
}

export function useStartPeers(): PeersState | null {
  return useSyncExternalStore(startPeersStore.subscribe, startPeersStore.get);
}
