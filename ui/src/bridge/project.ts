// Where the current Live set is saved, and plain-text access to its notes folders.
import { useCallback, useEffect, useSyncExternalStore } from "react";
import { call } from "./native";
import { isObject, text } from "./read";
import { ObservableStore } from "./store";

export interface SetLocation {
  name: string;
  project: string;
  als: string;
  folder: string;
  how: string;
  unsaved: boolean;
}

export type Scope = "project" | "global";

export function normalizeSetLocation(value: unknown): SetLocation | null {
  if (!isObject(value)) return null;
  return {
    name: text(value.name, ""),
    project: text(value.project, ""),
    als: text(value.als, ""),
    folder: text(value.folder, ""),
    how: text(value.how, "unknown"),
    unsaved: Boolean(value.unsaved),
  };
}

/** One location for the whole page, null until the first answer. */
export const setLocationStore = new ObservableStore<SetLocation | null>(null);

async function project(arg: Record<string, unknown>): Promise<unknown> {
  const out = await call("quorProject", arg);
  return out.kind === "reply" ? out.value : null;
}

export async function requestSetLocation(): Promise<SetLocation | null> {
  const location = normalizeSetLocation(await project({ action: "locate" }));
  if (location) setLocationStore.set(location);
  return location;
}

export async function chooseSetFile(): Promise<SetLocation | null> {
  const location = normalizeSetLocation(await project({ action: "choose" }));
  if (location?.folder) setLocationStore.set(location);
  return location;
}

export function openProjectFolder(scope: Scope): void {
  void project({ action: "open", scope });
}

const projectFolderKnown = () => Boolean(setLocationStore.get()?.folder);

/**
 * The set a call is made for: the .als path the location gave. The native side refuses a call
 * naming a set that is no longer the one it works on, so text read from one set never lands in
 * another's folder. Left out, the call goes to whichever set is current when it arrives.
 */
export type ForSet = string | undefined;

const withSet = (arg: Record<string, unknown>, set: ForSet) => (set === undefined ? arg : { ...arg, set });

export async function readProjectFile(scope: Scope, file: string, set?: ForSet): Promise<string | null> {
  if (scope === "project" && !projectFolderKnown()) return null;
  const reply = await project(withSet({ action: "read", scope, file }, set));
  return isObject(reply) && reply.ok === true && typeof reply.text === "string" ? reply.text : null;
}

/** A read that tells a missing file (text null) from one that could not be read (ok false). */
export type ProjectRead = { ok: true; text: string | null } | { ok: false; error: string };

export async function readProjectFileChecked(scope: Scope, file: string, set?: ForSet): Promise<ProjectRead> {
  if (scope === "project" && !projectFolderKnown()) return { ok: false, error: "This set's folder is not known yet." };
  const out = await call("quorProject", withSet({ action: "read", scope, file }, set));
  if (out.kind === "preview") return { ok: false, error: "Needs the plug-in." };
  if (out.kind === "failed") return { ok: false, error: out.error };
  const reply = out.value;
  if (!isObject(reply) || reply.ok !== true) {
    return { ok: false, error: isObject(reply) && typeof reply.error === "string" ? reply.error : "The plug-in did not answer." };
  }
  if (reply.text === null) return { ok: true, text: null };
  return typeof reply.text === "string" ? { ok: true, text: reply.text } : { ok: false, error: "The plug-in did not answer." };
}

export type ProjectWrite = { ok: true } | { ok: false; error: string };

/** A write that says why it did not happen. */
export async function writeProjectFileChecked(scope: Scope, file: string, contents: string, set?: ForSet): Promise<ProjectWrite> {
  if (scope === "project" && !projectFolderKnown()) return { ok: false, error: "This set's folder is not known yet." };
  const out = await call("quorProject", withSet({ action: "write", scope, file, text: contents }, set));
  if (out.kind === "preview") return { ok: false, error: "Needs the plug-in." };
  if (out.kind === "failed") return { ok: false, error: out.error };
  const reply = out.value;
  if (isObject(reply) && reply.ok === true) return { ok: true };
  return { ok: false, error: isObject(reply) && typeof reply.error === "string" ? reply.error : "The plug-in did not answer." };
}

export async function writeProjectFile(scope: Scope, file: string, contents: string, set?: ForSet): Promise<boolean> {
  return (await writeProjectFileChecked(scope, file, contents, set)).ok;
}

export const TITLE_POLL_MS = 4000;
// No window title can equal this, so the first poll always locates.
const NO_TITLE_YET = "\u0000none";

/** The set location, located again whenever Live's window title changes. */
export function useSetLocation() {
  const location = useSyncExternalStore(setLocationStore.subscribe, setLocationStore.get);
  useEffect(() => {
    let alive = true;
    let lastTitle = NO_TITLE_YET;
    const poll = async () => {
      const title = await project({ action: "title" });
      if (!alive) return;
      const t = typeof title === "string" ? title : "";
      if (t !== lastTitle) {
        lastTitle = t;
        await requestSetLocation();
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), TITLE_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);
  const refresh = useCallback(() => void requestSetLocation(), []);
  const choose = useCallback(() => void chooseSetFile(), []);
  return { location, refresh, choose };
}
