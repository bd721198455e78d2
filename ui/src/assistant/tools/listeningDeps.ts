// What the listening and measuring tools are handed, and their sentence for a set where no
// instance publishes. Both sides use it, so neither imports the other for it.
import type { FilesApi } from "../../bridge/files";
import type { LiveCall } from "./live";

export const NO_INSTANCE =
  "No Kestrine instance is publishing. Kestrine 0.11.0 or newer must be on the tracks to read (and the bus), with Live playing. Name each instance after its track in Kestrine so the readings say which part is which.";

export interface ListeningDeps {
  call: LiveCall;
  files: FilesApi;
  now?: () => number;
  uuid?: () => string;
  /** Milliseconds between looks for an answer. */
  pollMs?: number;
  /** The tools' wait (a timer); resolves false when the turn was stopped first. */
  sleep?: (ms: number, signal?: AbortSignal) => Promise<boolean>;
}
