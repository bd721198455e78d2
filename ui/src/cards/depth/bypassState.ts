// Bypass my chain, kept for the page's lifetime: leaving the Depth card while the chain is off
// still leaves the way to put it back.
import { useSyncExternalStore } from "react";
import type { SpectrumFrame } from "../../bridge/frames";
import { liveCommand, traceLine } from "../../bridge/native";
import { spectrumStore } from "../../bridge/stores";
import { StateStore } from "../../bridge/store";
import { updateDisplay } from "../../kit/analyserState";
import { bypassTarget, chainDeltas, deltasText, putBack, switchOff, type BypassTarget, type Command } from "./liveOps";

export type BypassState =
  | { kind: "idle" }
  | { kind: "running" }
  | { kind: "done"; target: BypassTarget; before: Float32Array; after: Float32Array; sampleRate: number; block: number; text: string; error: string; busy: boolean }
  | { kind: "note"; text: string };

export const LISTEN_MS = 2500;
export const NOTE_MS = 6000;

export interface BypassDeps {
  command: Command;
  spectrum(): SpectrumFrame | null;
  wait(ms: number): Promise<void>;
  trace(line: string): void;
  showBefore(avg: Float32Array): void;
}

export const bypassStore = new StateStore<BypassState>({ kind: "idle" });

export function useBypass(): BypassState {
  return useSyncExternalStore(bypassStore.subscribe, bypassStore.get);
}

const defaults: BypassDeps = {
  command: liveCommand,
  spectrum: () => spectrumStore.get(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  trace: traceLine,
  showBefore: (avg) => updateDisplay((d) => ({ ...d, before: avg })),
};

let noteTimer: ReturnType<typeof setTimeout> | undefined;

function note(text: string): void {
  bypassStore.update({ kind: "note", text });
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => {
    if (bypassStore.get().kind === "note") bypassStore.update({ kind: "idle" });
  }, NOTE_MS);
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function bypassChain(instanceName: string, deps: BypassDeps = defaults): Promise<void> {
  if (bypassStore.get().kind === "running") return;
  deps.trace("bypass chain start");
  bypassStore.update({ kind: "running" });
  let target: BypassTarget;
  let before: Float32Array;
  try {
    const frame = deps.spectrum();
    if (!frame || frame.avg.length === 0) throw new Error("No spectrum yet; play something first.");
    target = await bypassTarget(deps.command, instanceName);
    before = Float32Array.from(deps.spectrum()?.avg ?? frame.avg);
    await switchOff(deps.command, target);
  } catch (e) {
    note(message(e));
    return;
  }
  deps.trace(`bypass chain on ${target.trackName}: devices ${target.devices.map((d) => d.index).join(",")} off`);
  await deps.wait(LISTEN_MS);
  const frame = deps.spectrum();
  const after = Float32Array.from(frame?.avg ?? before);
  const sampleRate = frame?.sampleRate ?? 48000;
  const block = frame?.block ?? 2 * (before.length - 1);
  deps.showBefore(before);
  const text = deltasText(chainDeltas(before, after, sampleRate / block));
  bypassStore.update({ kind: "done", target, before, after, sampleRate, block, text, error: "", busy: false });
}

export function keepOff(deps: Pick<BypassDeps, "trace"> = defaults): void {
  const s = bypassStore.get();
  if (s.kind !== "done") return;
  deps.trace(`bypass chain on ${s.target.trackName}: kept off`);
  note(`Chain left off on ${s.target.trackName}. The dashed Before trace stays on the spectrum until you clear it.`);
}

/** Chain put back only once Live shows every device on again; else the done state stays, with why. */
export async function putBackChain(deps: Pick<BypassDeps, "trace" | "command"> = defaults): Promise<void> {
  const s = bypassStore.get();
  if (s.kind !== "done" || s.busy) return;
  bypassStore.update({ ...s, busy: true, error: "" });
  try {
    await putBack(deps.command, s.target);
  } catch (e) {
    deps.trace(`bypass chain on ${s.target.trackName}: put back failed`);
    bypassStore.update({ ...s, busy: false, error: message(e) });
    return;
  }
  deps.trace(`bypass chain on ${s.target.trackName}: put back`);
  note("Chain put back.");
}
