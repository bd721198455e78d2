// The compare bar's rules, free of React: reference choices, what the bar and its pill show,
// snapshot colours, capture arguments and the mix-bus rule. The Loudness card's reference list
// renames snapshots by the same rules, so they sit below the cards.
import type { Peer, RefSource, SnapshotEntry, SnapshotState } from "../bridge/frames";
import type { CaptureRequest } from "../bridge/native";
export { snapshotColour } from "./colours";

export const NAME_LIMIT = 24;
export const SNAPSHOT_NAME_LIMIT = 40;
export const MENU_RENAME_LIMIT = 64;

export type Choice = string; // "" side-chain, "peer:" + name, "snap:" + name

export type ParsedChoice = { kind: "sidechain" } | { kind: "peer"; name: string } | { kind: "snapshot"; name: string };

export function parseChoice(choice: Choice): ParsedChoice {
  if (choice.startsWith("peer:")) return { kind: "peer", name: choice.slice(5) };
  if (choice.startsWith("snap:")) return { kind: "snapshot", name: choice.slice(5) };
  return { kind: "sidechain" };
}

/** The reference the meters frame reports, written as a choice. */
export function confirmedChoice(refPeer: string, refSnapshot: string): Choice {
  if (refSnapshot) return `snap:${refSnapshot}`;
  if (refPeer) return `peer:${refPeer}`;
  return "";
}

export interface ShownReference {
  peer: string | null;
  snapshot: string | null;
}

/** What the bar shows as the reference: the pending choice while there is one, else what the native side reports. */
export function shownReference(pending: Choice | null, refPeer: string, statePeer: string, wanted: string, refSnapshot: string): ShownReference {
  if (pending !== null) {
    const p = parseChoice(pending);
    return { peer: p.kind === "peer" ? p.name : null, snapshot: p.kind === "snapshot" ? p.name : null };
  }
  return { peer: refPeer || statePeer || null, snapshot: wanted || refSnapshot || null };
}

export interface Pill {
  text: string;
  title: string;
  state: "on" | "waiting" | "off";
  swatch: string | null;
}

export function statusPill(source: RefSource, refPeer: string, refSnapshot: string, shown: ShownReference, peers: readonly Peer[], snapshotCount: number): Pill {
  const swatchOf = (name: string | null) => peers.find((p) => p.name === name)?.colour ?? null;
  const swatch = swatchOf(shown.peer);
  if (source === "snapshot" && refSnapshot) return { text: `◎ ${refSnapshot}`, title: `Matching the snapshot "${refSnapshot}"`, state: "on", swatch };
  if (source === "peer" && refPeer) return { text: `↔ ${refPeer}`, title: `Comparing with the Kestrine on "${refPeer}"`, state: "on", swatch };
  if (source === "sidechain") return { text: "Sidechain", title: "The sidechain reference input is connected", state: "on", swatch };
  if (shown.snapshot) return { text: `◎ ${shown.snapshot}?`, title: `The snapshot "${shown.snapshot}" was not found on disk`, state: "waiting", swatch };
  if (shown.peer) {
    return swatch !== null
      ? { text: `${shown.peer} silent`, title: `"${shown.peer}" is loaded but not producing audio`, state: "waiting", swatch }
      : { text: `${shown.peer}?`, title: `Waiting for an instance called "${shown.peer}"`, state: "waiting", swatch };
  }
  const title = peers.length > 0 || snapshotCount > 0 ? "Pick something to compare" : "Add Kestrine to another track, or take a snapshot";
  return { text: "No ref", title, state: "off", swatch };
}

export function referenceNote(source: RefSource): string {
  if (source === "snapshot") return "no audio, so no phase";
  if (source === "none") return "orange trace, phase, level";
  return "live audio";
}

/** The label of a choice in the menu's button. */
export function choiceLabel(choice: Choice): string {
  const p = parseChoice(choice);
  if (p.kind === "sidechain") return "Sidechain";
  return p.kind === "peer" ? p.name : `◎ ${p.name}`;
}

export type CaptureMode = "seconds" | "loop" | "bars";

function wholeNumber(field: string): number {
  const n = parseInt(field.trim(), 10);
  return Number.isFinite(n) ? n : 0;
}

/** What Snapshot sends, or null when the name is empty. Without Live only the ten seconds exist. */
export function captureRequest(name: string, mode: CaptureMode, liveConnected: boolean, fromField: string, toField: string): CaptureRequest | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  const chosen = liveConnected ? mode : "seconds";
  if (chosen === "loop") return { name: trimmed, loop: true };
  if (chosen === "bars") {
    const from = Math.max(1, wholeNumber(fromField) || 1);
    const to = Math.max(from, wholeNumber(toField) || from);
    return { name: trimmed, fromBar: from, toBar: to };
  }
  return { name: trimmed, seconds: 10 };
}

/** Whether this instance is the mix bus: named as Live's master, else by the usual names. */
export function isMixBus(name: string, masterName: string): boolean {
  if (!name) return false;
  if (masterName) return name.toLowerCase() === masterName.toLowerCase();
  return /^(main|master|mix( ?bus)?|2-?track)$/i.test(name.trim());
}

/** The default name pattern: an instance nobody has named yet. */
export function hasDefaultName(name: string): boolean {
  return /^Kestrine( \d+)?$/.test(name);
}

/** Whether a rename took: the reply lists the new name. */
export function renameTook(reply: SnapshotState | null, newName: string): boolean {
  return Boolean(reply?.list.some((e) => e.name === newName));
}

/** A rename the page refuses before asking: empty, unchanged, or onto another listed snapshot. */
export function renameAllowed(list: readonly SnapshotEntry[], name: string, newName: string): boolean {
  const next = newName.trim();
  return next !== "" && next !== name && !list.some((e) => e.name === next);
}

/** Whether a delete took: the reply no longer lists the snapshot. */
export function deleteTook(reply: SnapshotState | null, name: string): boolean {
  return reply !== null && !reply.list.some((e) => e.name === name);
}

/** A refusal's own sentence, with a full stop; the plug-in's silence when there is none. */
const because = (error: string | null | undefined) => {
  const e = error?.trim();
  if (!e) return "The plug-in did not answer.";
  return /[.!?]$/.test(e) ? e : `${e}.`;
};

/** Why a snapshot rename did not take, as a sentence ("" when it did); `error` is a refusal's own. */
export function renameWhy(reply: SnapshotState | null, name: string, newName: string, error?: string | null): string {
  if (renameTook(reply, newName)) return "";
  if (!reply) return `The snapshot keeps the name "${name}". ${because(error)}`;
  return `The snapshot keeps the name "${name}": Kestrine could not rename it to "${newName}".`;
}

/** Why a snapshot delete did not take, as a sentence ("" when it did); `error` is a refusal's own. */
export function deleteWhy(reply: SnapshotState | null, name: string, error?: string | null): string {
  if (deleteTook(reply, name)) return "";
  if (!reply) return `"${name}" is still stored. ${because(error)}`;
  return `"${name}" is still stored: Kestrine could not delete it.`;
}

/** How long a snapshot rename may go unanswered before the field says so and shows the real name. */
export const RENAME_ANSWER_MS = 8000;

export function renameUnansweredWhy(name: string, newName: string): string {
  return `The snapshot keeps the name "${name}" for now: the plug-in has not answered the rename to "${newName}". If it still renames it, the new name shows here.`;
}
