// Add EQ on a return, kept for the page's lifetime: its outcome reaches the card even when the
// card was hidden meanwhile, and a sentence about an EQ Eight left half set in Live stays up.
import { useSyncExternalStore } from "react";
import { liveCommand, traceLine } from "../../bridge/native";
import { StateStore } from "../../bridge/store";
import type { AuditReturn } from "./depthLogic";
import { AddEqError, addEq, type Command } from "./liveOps";

export interface AddEqState {
  /** The return being given an EQ, or null. */
  adding: number | null;
  message: { text: string; bad: boolean } | null;
}

export const MESSAGE_MS = 12000;

export const addEqStore = new StateStore<AddEqState>({ adding: null, message: null });

export function useAddEq(): AddEqState {
  return useSyncExternalStore(addEqStore.subscribe, addEqStore.get);
}

let messageTimer: ReturnType<typeof setTimeout> | undefined;

export async function addEqOn(r: AuditReturn, deps: { command: Command; trace(line: string): void } = { command: liveCommand, trace: traceLine }): Promise<void> {
  if (addEqStore.get().adding !== null) return;
  clearTimeout(messageTimer);
  addEqStore.update({ adding: r.index, message: null });
  let message: AddEqState["message"];
  let lasting = false;
  try {
    const text = await addEq(deps.command, r);
    deps.trace(`return eq: ${text}`);
    message = { text, bad: false };
  } catch (e) {
    message = { text: e instanceof Error ? e.message : String(e), bad: true };
    lasting = e instanceof AddEqError && e.leftInLive;
    deps.trace(`return eq failed: ${message.text}`);
  }
  addEqStore.update({ adding: null, message });
  // What is left in Live stays said until the next Add EQ.
  if (lasting) return;
  messageTimer = setTimeout(() => {
    if (addEqStore.get().message === message) addEqStore.update((s) => ({ ...s, message: null }));
  }, MESSAGE_MS);
}
