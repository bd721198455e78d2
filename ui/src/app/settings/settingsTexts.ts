// What the settings dialog says: its sections, the Live line, the project page's facts and the
// release history. Plain functions, so the wording is tested without a page.
import type { LinkStatus } from "../../bridge/liveRecords";
import type { SetLocation } from "../../bridge/project";

export function liveStatusText(status: LinkStatus | null): string {
  if (status?.connected) return `Connected to Live ${status.liveVersion} on port ${status.port}`;
  if (status?.installed) return "Script installed; Live isn't answering";
  return "Not connected";
}

/**
 * How this Kestrine runs, from the editor's "format" (JUCE's name of the wrapper it was built
 * as: "Standalone" for the program on its own, a plug-in format's name inside a host).
 */
export function runningText(backend: boolean, format: unknown): string {
  if (!backend) return "Browser preview (sample data)";
  if (typeof format !== "string" || format === "" || format === "Undefined") return "—";
  return format === "Standalone" ? "As a standalone program" : `As a plug-in (${format})`;
}

export const HOW_TEXTS: Record<string, string> = {
  remembered: "as remembered with the set",
  log: "from Live's log",
  search: "in your set folders",
  chosen: "as you chose it",
};

/** The "Folder" fact of the project page; `warn` when no folder is known. */
export function folderFact(location: SetLocation | null): { text: string; warn: boolean } {
  if (!location) return { text: "Works inside the plug-in, in Live.", warn: true };
  if (location.folder) {
    const how = HOW_TEXTS[location.how];
    return { text: how ? `${location.folder} (found ${how})` : location.folder, warn: false };
  }
  if (location.unsaved) return { text: "This set hasn't been saved yet. Save it in Live and its folder is found.", warn: true };
  const which = location.name ? `“${location.name}”` : "this set";
  return { text: `Couldn't find where ${which} is saved. Choose its .als once and it is remembered with the set.`, warn: true };
}

export interface Release {
  version: string;
  date: string;
  title: string;
  notes: string[];
}

/** Newest first. */
export const RELEASES: Release[] = [
  {
    version: "0.17.0",
    date: "2026-11-10",
    title: "Listening and fixing in a loop",
    notes: [
      "The assistant listens after every change it makes and says whether the mix got better.",
      "A change that made things worse is put back before the assistant tries the next one.",
      "Each fix keeps its card with Undo, so you decide what stays.",
    ],
  },
  {
    version: "0.16.0",
    date: "2026-11-08",
    title: "Band by band",
    notes: [
      "The Bands card solos parts of the spectrum so you can hear one range at a time.",
      "Trouble spots boost or cut the five frequencies where mixes usually go wrong.",
      "The sweep band is a free bell you move with the mouse or from a trouble chip.",
      "The trainer swaps your track for pink noise through the same filters.",
      "Level match keeps the volume honest while you compare.",
    ],
  },
  {
    version: "0.15.0",
    date: "2026-11-08",
    title: "Try a move and hear it",
    notes: [
      "Experiments flip the polarity or cut a band in Live, measure the low end before and after, and keep or put back the change.",
      "Every experiment reports the numbers it heard, not just a verdict.",
    ],
  },
  {
    version: "0.14.1",
    date: "2026-11-07",
    title: "Mix readings you can trust",
    notes: [
      "Readings are written whole, so Veltrane never reads half a file.",
      "A muted track or a fader at minus infinity no longer counts in the sums.",
      "Stale readings from a closed instance are left out of the mix check.",
    ],
  },
  {
    version: "0.14.0",
    date: "2026-11-01",
    title: "An assistant that mixes",
    notes: [
      "Kestrine has an assistant tab that finds what is wrong with the mix.",
      "It works on your Claude subscription through Claude Code, or on Claude or OpenAI with your own key.",
      "Keys are kept on this computer, in the system's credential store.",
      "The assistant reads every instance's readings and the references you ticked.",
      "It can change devices in Live through the Remote Script, and each change has Undo.",
      "Chats are saved with the set, with a readable copy in the set's .quorvell folder.",
      "Notes for the project and for every project tell the assistant what you want.",
    ],
  },
  {
    version: "0.13.0",
    date: "2026-11-01",
    title: "A tab for each job, flat",
    notes: [
      "The page has a tab for each job: Analyser, Loudness, Key, Depth, Phase, Bands and Assistant.",
      "The flat look replaces the glossy cards: square corners, thin borders, no shadows.",
      "Seventeen colour themes, shared with Veltrane, change as you pick.",
      "The grid and focus layouts stay for wide screens.",
      "Settings hold the theme, the Live link, diagnostics and this history.",
      "The header keeps to one line on wide windows.",
      "Keyboard users can reach every tab and control.",
    ],
  },
  {
    version: "0.12.3",
    date: "2026-10-26",
    title: "Whole-tick readings",
    notes: ["Each reading now comes from one whole editor tick, so values no longer mix two moments."],
  },
  {
    version: "0.12.2",
    date: "2026-10-25",
    title: "No white flash",
    notes: ["No white flash when the editor opens."],
  },
  {
    version: "0.12.1",
    date: "2026-10-25",
    title: "Closing the editor",
    notes: ["Closing the editor while Live is answering no longer stalls the host."],
  },
  {
    version: "0.12.0",
    date: "2026-10-25",
    title: "The key by ear",
    notes: ["The Key card listens for a few seconds and names the key, its Camelot code and how sure it is."],
  },
  {
    version: "0.11.0",
    date: "2026-10-25",
    title: "Readings for Veltrane",
    notes: [
      "Kestrine publishes its readings to a shared folder that Veltrane reads.",
      "Veltrane can ask Kestrine to capture a snapshot of a bar range.",
    ],
  },
  {
    version: "0.10.0",
    date: "2026-10-03",
    title: "Seven EQ lessons",
    notes: ["Seven short EQ lessons explain what each region of the spectrum does to a mix."],
  },
];

/** The notes a save would overwrite, as compared: line ends differ between what was written and what is read. */
export function sameNotes(a: string, b: string): boolean {
  return a.replace(/\r\n?/g, "\n") === b.replace(/\r\n?/g, "\n");
}

export const NOTES_TEXTS = {
  saved: "Saved.",
  notSaved: "Couldn't save.",
  readFailed: "Couldn't read these notes, so they can't be edited now. Open the folder to check the file, then try again.",
  changedElsewhere:
    "Not saved: these notes were changed elsewhere (another Kestrine in this set?) since you opened them. Your text is still here; copy it, then load theirs.",
  rereadFailed: "Not saved: the notes could not be read again to check that nobody else changed them.",
  noSetYet: "No set is known yet, so these notes have nowhere to be kept. Find again or choose the set above, then write here.",
  noPlugin: "Waiting for the plug-in to say where these notes are kept; they can be written once it has.",
} as const;
