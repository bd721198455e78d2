// The assistant's settings for the whole page: read once when first asked for; a save in the
// settings dialog's setup form replaces them here.
import { useEffect, useSyncExternalStore } from "react";
import { loadAssistantSettings, type AssistantSettings } from "../../bridge/assistantSettings";
import { ObservableStore } from "../../bridge/store";

export const assistantSettingsStore = new ObservableStore<AssistantSettings | null>(null);
let loading: Promise<void> | null = null;

export function loadAssistantSettingsOnce(): Promise<void> {
  loading ??= loadAssistantSettings().then(
    (s) => {
      if (assistantSettingsStore.get() === null) assistantSettingsStore.set(s);
    },
    () => {},
  );
  return loading;
}

/** The settings the chat uses; null while they are read. */
export function useAssistantSettings(): AssistantSettings | null {
  useEffect(() => void loadAssistantSettingsOnce(), []);
  return useSyncExternalStore(assistantSettingsStore.subscribe, assistantSettingsStore.get);
}
