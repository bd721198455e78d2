// The assistant's setup form inside the settings; its settings are read when the section first shows.
import { AssistantSetup } from "../../cards/assistant/AssistantSetup";
import { assistantSettingsStore, useAssistantSettings } from "../../cards/assistant/settingsStore";

export function AssistantSection() {
  const settings = useAssistantSettings();
  return settings ? (
    <AssistantSetup settings={settings} onSettings={(s) => assistantSettingsStore.set(s)} />
  ) : (
    <p className="settings__hint">Reading the settings…</p>
  );
}
