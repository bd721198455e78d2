// Bypass my chain, kept for the page's lifetime: leaving the Depth card while the chain is off
// still leaves the way to put it back.
import { useSyncExternalStore } from "react";
import type { SpectrumFrame } from "../../bridge/frames";
import { liveCommand, traceLine } from "../../bridge/native";
import { currentChoice, currentToggle } from "../../bridge/paramHooks";
import { spectrumStore } from "../../bridge/stores";
import { StateStore } from "../../bridge/store";
import { updateDisplay } from "../../kit/analyserState";
import { compareStretches, comparisonText, MIN_FRAMES } from "./bypassCompare";
import { bypassTarget, switchOff, putBack, type BypassTarget, type Command } from "./liveOps";

export type BypassState =
  | { kind: "idle" }
  | { kind: "running"; phase: "processed" | "raw" }
  | { kind: "done"; target: BypassTarget; before: Float32Array; after: Float32Array; sampleRate: number; block: number; text: string; error: string; busy: boolean }
  | { kind: "note"; text: string };

/** Each sound is judged on the frames of this long a stretch. */
export const STRETCH_MS = 2500;
/** After the switch-off the analyser still holds processed audio this long. */
export const SETTLE_MS = 500;
export const NOTE_MS = 6000;

export interface BypassDeps {
  command: Command;
  spectrum(): SpectrumFrame | null;
  /** The frames that arrive over the next `ms` milliseconds, each with its own copy of the spectrum. */
  listen(ms: number): Promise<SpectrumFrame[]>;
  wait(ms: number): Promise<void>;
  /** What plays instead of what Live sends (a built-in scenario, the trainer's noise), else "". */
  replacement(): string;
  trace(line: string): void;
  showBefore(avg: Float32Array): void;
}

export const bypassStore = new StateStore<BypassState>({ kind: "idle" });

export function useBypass(): BypassState {
  return useSyncExternalStore(bypassStore.subscribe, bypassStore.get);
}

function listenToFrames(ms: number): Promise<SpectrumFrame[]> {
  return new Promise((resolve) => {
    const heard: SpectrumFrame[] = [];
    const stop = spectrumStore.subscribe(() => {
      const f = spectrumStore.get();
      if (f && f.avg.length > 0) heard.push({ ...f, avg: Float32Array.from(f.avg) });
    });
    setTimeout(() => {
      stop();
      resolve(heard);
    }, ms);
  });
}

/** The input Kestrine hears is not Live's while a scenario or the trainer replaces it. */
export function replacementNow(): string {
  const scenario = currentChoice("simulate");
  if (scenario.index > 0) return `the built-in scenario "${scenario.label}"`;
  if (currentToggle("trainer")) return "the Bands card's Pink noise";
  return "";
}

const defaults: BypassDeps = {
  command: liveCommand,
  spectrum: () => spectrumStore.get(),
  listen: listenToFrames,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  replacement: replacementNow,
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

export function refusalText(replacement: string): string {
  return `Kestrine hears ${replacement} instead of what Live sends, so switching your chain off would show nothing; nothing was changed in Live. Turn it off first.`;
}

/** The frames of one size with the first, as spectra. */
function sameShape(frames: readonly SpectrumFrame[], like: SpectrumFrame): Float32Array[] {
  return frames.filter((f) => f.avg.length === like.avg.length && f.sampleRate === like.sampleRate && f.block === like.block).map((f) => f.avg);
}

const TOO_FEW = "Too few spectrum frames arrived to judge the sound: keep Kestrine's window showing and try again.";

export async function bypassChain(instanceName: string, deps: BypassDeps = defaults): Promise<void> {
  if (bypassStore.get().kind === "running") return;
  deps.trace("bypass chain start");
  bypassStore.update({ kind: "running", phase: "processed" });
  let target: BypassTarget;
  let beforeFrames: SpectrumFrame[];
  try {
    const frame = deps.spectrum();
    if (!frame || frame.avg.length === 0) throw new Error("No spectrum yet; play something first.");
    const replacing = deps.replacement();
    if (replacing) throw new Error(refusalText(replacing));
    target = await bypassTarget(deps.command, instanceName);
    beforeFrames = await deps.listen(STRETCH_MS);
    if (beforeFrames.length < MIN_FRAMES) throw new Error(TOO_FEW);
    // A scenario switched on while the processed sound was heard spoils that stretch too.
    const replacingNow = deps.replacement();
    if (replacingNow) throw new Error(refusalText(replacingNow));
    await switchOff(deps.command, target);
  } catch (e) {
    note(message(e));
    return;
  }
  deps.trace(`bypass chain on ${target.trackName}: devices ${target.devices.map((d) => d.index).join(",")} off`);
  bypassStore.update({ kind: "running", phase: "raw" });
  await deps.wait(SETTLE_MS);
  const afterFrames = await deps.listen(STRETCH_MS);

  const shape = beforeFrames[0];
  const before = sameShape(beforeFrames, shape);
  const after = sameShape(afterFrames, shape);
  const sampleRate = shape.sampleRate;
  const block = shape.block;
  const comparison = compareStretches(before, after.length > 0 ? after : before, sampleRate / block);
  deps.showBefore(comparison.before);
  const replacing = deps.replacement();
  const text = replacing
    ? `${replacing[0].toUpperCase()}${replacing.slice(1)} began playing instead of what Live sends while the chain was off, so there is nothing to compare.`
    : after.length < MIN_FRAMES
      ? TOO_FEW
      : comparisonText(comparison);
  bypassStore.update({ kind: "done", target, before: comparison.before, after: comparison.after, sampleRate, block, text, error: "", busy: false });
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
