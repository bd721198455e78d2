// The Loudness card's choices and its history, kept for the page's lifetime: switching tabs
// neither forgets the target nor empties the last minute. The alerts read the chosen target.
import { useSyncExternalStore } from "react";
import { metersStore } from "../../bridge/stores";
import { ObservableStore, StateStore } from "../../bridge/store";
import { alertTarget, db, type TargetId } from "./loudnessMath";
import { LoudnessHistory } from "./loudnessHistory";

export interface LoudnessSettings {
  target: TargetId;
  /** the K-scale offset added to the RMS readings: 0, 20, 14 or 12 */
  scale: number;
}

export const loudnessSettingsStore = new StateStore<LoudnessSettings>({ target: "none", scale: 0 });

export function useLoudnessSettings(): LoudnessSettings {
  return useSyncExternalStore(loudnessSettingsStore.subscribe, loudnessSettingsStore.get);
}

/** {lufs, tp} of the chosen target, or null without one. */
export function chosenAlertTarget(): { lufs: number; tp: number } | null {
  return alertTarget(loudnessSettingsStore.get().target);
}

export const loudnessHistory = new LoudnessHistory();
/** Publishes the history's change count after every sample added. */
export const historySamples = new ObservableStore<number>(0);

/**
 * Feeds the history from the meters frames for as long as the page runs, whichever tab is shown
 * (the plot only draws it while it is there); returns the unsubscribe. Frames that do not come
 * (a hidden window) leave a pause in it.
 */
export function feedHistory(): () => void {
  return metersStore.subscribe(() => {
    const m = metersStore.get();
    const added = loudnessHistory.push({
      t: performance.now(),
      m: m.lufsM,
      s: m.lufsS,
      tp: Math.max(db(m.truePeakL), db(m.truePeakR)),
    });
    if (added) historySamples.set(loudnessHistory.changes);
  });
}
