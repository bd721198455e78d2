// Whether the settings dialog is open, and at which section. Anything on the page may ask for it
// (the assistant's setup prompt asks for its own section); the root shows the dialog.
import { StateStore } from "../bridge/store";

export const SETTINGS_SECTIONS = [
  { id: "appearance", label: "Appearance" },
  { id: "live", label: "Live" },
  { id: "assistant", label: "Assistant" },
  { id: "project", label: "Project" },
  { id: "diagnostics", label: "Diagnostics" },
  { id: "about", label: "About" },
  { id: "history", label: "Version history" },
] as const;

export type SettingsSection = (typeof SETTINGS_SECTIONS)[number]["id"];

/** What the root keeps: closed, open at the last section, or open at a named one. */
export type SettingsOpen = false | true | SettingsSection;

/** The section shown on opening: the one asked for, else the last one shown. */
export function sectionOnOpening(open: SettingsOpen, last: SettingsSection): SettingsSection {
  return typeof open === "string" ? open : last;
}

export const settingsOpenStore = new StateStore<SettingsOpen>(false);

/** Opens the settings at `section`, or at the section shown last. */
export function openSettings(section?: SettingsSection): void {
  settingsOpenStore.update(section ?? true);
}

export function closeSettings(): void {
  settingsOpenStore.update(false);
}
