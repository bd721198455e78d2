// Whether the settings dialog is open, and at which section. Anything on the page may ask for it
// (the assistant's setup prompt asks for its own section); the root shows the dialog.
import { StateStore } from "../../bridge/store";
import type { SettingsOpen, SettingsSection } from "./settingsTexts";

export const settingsOpenStore = new StateStore<SettingsOpen>(false);

/** Opens the settings at `section`, or at the section shown last. */
export function openSettings(section?: SettingsSection): void {
  settingsOpenStore.update(section ?? true);
}

export function closeSettings(): void {
  settingsOpenStore.update(false);
}
