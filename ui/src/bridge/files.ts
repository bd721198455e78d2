// The page's access to the shared folders over kestrineFiles: JSON files as text in "live"
// (every instance's readings), "snapshots" (stored snapshots) and "requests" (capture requests
// and their answers). Unlike the other wrappers these throw: a tool must tell the model that a
// folder could not be read, not that it was empty. Without the plug-in (the preview) there is
// nothing to read: list gives [] and read gives null.
import { call } from "./native";
import { isObject, texts, type Obj } from "./read";

export type SharedFolder = "live" | "snapshots" | "requests";

export const UNREACHABLE_ERROR = "Kestrine's files could not be reached.";

export interface FilesApi {
  /** Names of the folder's ".json" files, in no particular order. */
  list(folder: SharedFolder): Promise<string[]>;
  /** The file's text, or null when there is no such file. */
  read(folder: SharedFolder, file: string): Promise<string | null>;
  /** Replaces the file whole (readers see the old text or the new, never a part). */
  write(folder: SharedFolder, file: string, text: string): Promise<void>;
  /** Deletes the file; a missing file is fine. */
  remove(folder: SharedFolder, file: string): Promise<void>;
}

/** One call of kestrineFiles: the reply object, {} without a plug-in; throws on a failure. */
export async function filesCall(request: Obj): Promise<Obj> {
  const out = await call("kestrineFiles", request);
  if (out.kind === "preview") return {};
  if (out.kind === "failed") throw new Error(out.error || UNREACHABLE_ERROR);
  if (out.value === undefined || out.value === null) return {};
  if (!isObject(out.value) || out.value.ok !== true) {
    const error = isObject(out.value) && typeof out.value.error === "string" && out.value.error ? out.value.error : UNREACHABLE_ERROR;
    throw new Error(error);
  }
  return out.value;
}

export const files: FilesApi = {
  async list(folder) {
    return texts((await filesCall({ action: "list", folder })).files);
  },
  async read(folder, file) {
    const text = (await filesCall({ action: "read", folder, file })).text;
    return typeof text === "string" ? text : null;
  },
  async write(folder, file, text) {
    await filesCall({ action: "write", folder, file, text });
  },
  async remove(folder, file) {
    await filesCall({ action: "remove", folder, file });
  },
};
