// The Analyser's display settings, kept for the page's lifetime. The Analyser card reads and sends
// them to the native side; the Bands, Depth and Loudness cards, the compare menu and the shell
// (debug report, alerts, leaving a display focus) read them too, so they sit below the cards.
import { useSyncExternalStore } from "react";
import { StateStore } from "../bridge/store";
import { initialDisplayState, type DisplayState } from "./displayState";

export const displayStore = new StateStore<DisplayState>(initialDisplayState());

export const updateDisplay = displayStore.update;

export function useDisplayState(): DisplayState {
  return useSyncExternalStore(displayStore.subscribe, displayStore.get);
}
