// The Key card's choice of how long to listen, kept for the page's lifetime.
import { useSyncExternalStore } from "react";
import { StateStore } from "../../bridge/store";

export type KeySeconds = 5 | 10 | 20;
export const KEY_SECONDS: readonly KeySeconds[] = [5, 10, 20];

export const keySecondsStore = new StateStore<KeySeconds>(10);

export function useKeySeconds(): KeySeconds {
  return useSyncExternalStore(keySecondsStore.subscribe, keySecondsStore.get);
}
