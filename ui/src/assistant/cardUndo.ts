// How a change card's Undo reaches Live. The Live tools register the real undo; until they do,
// Undo answers with a sentence instead of pretending.
import type { ChangeRecord } from "./types";

export type CardUndo = (record: ChangeRecord) => Promise<string>;

let undo: CardUndo = () => Promise.reject(new Error("Undo needs the Live tools, which this version of the page does not have."));

/** Sets the undo every change card uses. */
export function setCardUndo(fn: CardUndo): void {
  undo = fn;
}

export function undoCard(record: ChangeRecord): Promise<string> {
  return undo(record);
}
