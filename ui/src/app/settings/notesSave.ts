// Saving a notes file that other instances share: read it again first, and write only when it is
// still what this editor loaded, so one instance never overwrites another's notes unseen.
import { holdsNul, NUL_REFUSED } from "../../bridge/callBounds";
import type { ProjectRead, ProjectWrite } from "../../bridge/project";
import { NOTES_TEXTS, sameNotes } from "./settingsTexts";

export type SaveOutcome =
  | { kind: "saved" }
  | { kind: "failed"; message: string }
  /** Someone else's text is in the file now; `theirs` is it, for the user to load on purpose. */
  | { kind: "changed"; message: string; theirs: string };

export async function saveNotes(
  loaded: string,
  text: string,
  read: () => Promise<ProjectRead>,
  /** A bare true or false (older callers), or the write's outcome with its reason. */
  write: (text: string) => Promise<boolean | ProjectWrite>,
): Promise<SaveOutcome> {
  // The native side could not take it; the editor keeps the text for the user to mend.
  if (holdsNul(text)) return { kind: "failed", message: NUL_REFUSED };
  const now = await read();
  if (!now.ok) return { kind: "failed", message: `${NOTES_TEXTS.rereadFailed} ${now.error}`.trim() };
  const current = now.text ?? "";
  if (!sameNotes(current, loaded)) return { kind: "changed", message: NOTES_TEXTS.changedElsewhere, theirs: normaliseNotes(current) };
  const written = await write(text);
  if (written === true || (typeof written === "object" && written.ok)) return { kind: "saved" };
  // The native side's own sentence says why (another set is current now, a file it could not write).
  const why = typeof written === "object" && !written.ok ? written.error : "";
  return { kind: "failed", message: why || NOTES_TEXTS.notSaved };
}

/** Text as the editor holds it: the file's CR LF line ends read as line feeds. */
export function normaliseNotes(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}
