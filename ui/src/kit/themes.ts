import { STORAGE_KEYS, storedChoice, urlChoice, writeStored } from "../bridge/storage";

export const THEMES = [
  { id: "gunmetal", label: "Gunmetal" },
  { id: "flat-blue", label: "Flat Blue" },
  { id: "flat-slate", label: "Flat Slate" },
  { id: "flat-steel", label: "Flat Steel" },
  { id: "quorvell", label: "Quorvell" },
  { id: "trek-warp", label: "Trek Warp" },
  { id: "aqua", label: "Aqua" },
  { id: "tunnel-drive", label: "Tunnel Drive" },
  { id: "dorvane", label: "Dorvane" },
  { id: "illustration", label: "Illustration" },
  { id: "graphic-design", label: "Graphic Design" },
  { id: "ember", label: "Ember" },
  { id: "rose", label: "Rose" },
  { id: "amethyst", label: "Amethyst" },
  { id: "verdant", label: "Verdant" },
  { id: "so", label: "So Quor" },
  { id: "oat-flat-white", label: "Oat Flat White" },
] as const;

export type ThemeId = (typeof THEMES)[number]["id"];
const THEME_IDS = THEMES.map((t) => t.id) as ThemeId[];

export function initialTheme(): ThemeId {
  return urlChoice("theme", THEME_IDS) ?? storedChoice(STORAGE_KEYS.theme, THEME_IDS) ?? "gunmetal";
}

const themeListeners = new Set<() => void>();

/** Lets the canvases drop their cached colours when the theme changes. */
export function onThemeApplied(listener: () => void): () => void {
  themeListeners.add(listener);
  return () => themeListeners.delete(listener);
}

/** A theme named in the page's address holds for this visit only; it never replaces the stored choice. */
export function themeFromUrl(): boolean {
  return urlChoice("theme", THEME_IDS) !== null;
}

export function applyTheme(id: ThemeId, store = true): void {
  const root = document.documentElement;
  for (const t of THEME_IDS) root.classList.remove(`theme-${t}`);
  // The base palette of the stylesheet is Quorvell's own; it has no class.
  if (id !== "quorvell") root.classList.add(`theme-${id}`);
  if (store) writeStored(STORAGE_KEYS.theme, id);
  for (const listener of themeListeners) listener();
}
