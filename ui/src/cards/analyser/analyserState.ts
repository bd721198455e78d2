// The Analyser card's own state: its display settings, kept for the page's lifetime. The card
// reads it, the shell reads it for the debug report and to leave a display focus, and the card's
// sync sends it to the native side.
import { useSyncExternalStore } from "react";
import { StateStore } from "../../bridge/store";
import { initialDisplayState, type DisplayState } from "./displayState";

export const displayStore = new StateStore<DisplayState>(initialDisplayState());

export const updateDisplay = displayStore.update;

export function useDisplayState(): DisplayState {
  return useSyncExternalStore(displayStore.subscribe, displayStore.get);
}
