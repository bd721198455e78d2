// The producer's notes for a turn, read from the global and the project folder at once.
import { readProjectFile, setLocationStore } from "../bridge/project";
import { notesText } from "./prompt";

export async function readTurnNotes(): Promise<string> {
  const read = (scope: "global" | "project") => readProjectFile(scope, "notes.md").catch(() => null);
  const [globalNotes, projectNotes] = await Promise.all([read("global"), read("project")]);
  return notesText(globalNotes, projectNotes, setLocationStore.get()?.name ?? "");
}
