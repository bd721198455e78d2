import type { DumpReply } from "../bridge/native";
import type { Obj } from "../bridge/read";
import { renderStats } from "../bridge/renderStats";
import { TIME_WINDOWS, type DisplayState } from "../kit/displayState";
import type { CardId } from "./workspace";

/** Ctrl+Shift+D, or Cmd+Shift+D on a Mac keyboard. */
export function isDebugShortcut(e: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "shiftKey" | "altKey" | "code" | "key">): boolean {
  return (e.ctrlKey || e.metaKey) && e.shiftKey && !e.altKey && (e.code === "KeyD" || e.key.toLowerCase() === "d");
}

export function debugPageState(args: {
  display: DisplayState;
  cardFocus: CardId | null;
  /** The scenario as the relay labels it. */
  scenarioName: string;
  theme: string;
  liveConnected: boolean;
  selfIsBus: boolean;
}): Obj {
  const d = args.display;
  return {
    view: d.waveView,
    timeBase: (TIME_WINDOWS[d.timeWindow] ?? TIME_WINDOWS[2]).label,
    trigger: d.trigger,
    beatGate: d.beatGate,
    hold: d.hold,
    focus: args.cardFocus,
    displayFocus: d.displayFocus,
    showWave: d.showWave,
    showSpectrum: d.showSpectrum,
    showSpace: d.showSpace,
    showStage: d.showStage,
    showPeers: d.showPeers,
    showCrowd: d.showCrowd,
    showRef: d.showRef,
    hiddenPeers: [...d.hiddenPeers],
    overlaySnaps: [...d.overlaySnaps],
    specRange: [...d.specRange],
    spaceRange: [...d.spaceRange],
    scenario: args.scenarioName,
    theme: args.theme,
    liveConnected: args.liveConnected,
    selfIsBus: args.selfIsBus,
    // What the page has drawn and how late its frames ran: the first thing to read when the
    // program feels slow.
    render: renderStats(),
  };
}

export interface DebugNote {
  dir: string;
  text: string;
}

export function debugNoteFor(reply: DumpReply | null): DebugNote {
  if (reply && reply.ok) {
    const shot = reply.screenshot ? "" : " (no screenshot on this platform)";
    return { dir: reply.dir, text: `Saved ${reply.files.join(", ")}${shot}` };
  }
  return { dir: "", text: reply?.error || "Could not save" };
}
