// The page's own settings in local storage, and the URL query keys.

export const STORAGE_KEYS = {
  theme: "kestrine.theme",
  tab: "kestrine.tab",
  depthTab: "kestrine.depthTab",
  specSettings: "kestrine.specSettings",
  bandsMore: "kestrine.bandsMore",
} as const;

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage refused (private mode, quota): the setting lasts for this page only.
  }
}

export function readStoredFlag(key: string): boolean {
  return readStored(key) === "1";
}

export function writeStoredFlag(key: string, on: boolean): void {
  writeStored(key, on ? "1" : "0");
}

export function readDepthTab(): number {
  const n = Number(readStored(STORAGE_KEYS.depthTab));
  return Number.isFinite(n) ? Math.min(2, Math.max(0, Math.round(n))) : 0;
}

export type Layout = "tabs" | "grid" | "focus";

function query(): URLSearchParams {
  try {
    return new URLSearchParams(window.location.search);
  } catch {
    return new URLSearchParams();
  }
}

export function urlLayout(): Layout {
  const v = query().get("layout");
  return v === "grid" || v === "focus" || v === "tabs" ? v : "tabs";
}

/** A URL value only when it is one of the allowed ones. */
export function urlChoice<T extends string>(key: "tab" | "theme", allowed: readonly T[]): T | null {
  const v = query().get(key);
  return v !== null && (allowed as readonly string[]).includes(v) ? (v as T) : null;
}

export function storedChoice<T extends string>(key: string, allowed: readonly T[]): T | null {
  const v = readStored(key);
  return v !== null && (allowed as readonly string[]).includes(v) ? (v as T) : null;
}
