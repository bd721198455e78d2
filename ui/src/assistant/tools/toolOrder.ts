// The order in which the model is told about the listening tools.
import type { AssistantTool } from "../types";

export const LISTENING = [
  "kestrine_live",
  "mix_contribution",
  "find_space",
  "duck_check",
  "mix_check",
  "song_pass",
  "try_move",
  "mix_fix",
  "mix_review",
  "mix_target",
  "kestrine_key",
  "kestrine_snapshots",
  "kestrine_capture",
];

export function inListeningOrder(tools: AssistantTool[]): AssistantTool[] {
  return [...tools].sort((a, b) => LISTENING.indexOf(a.name) - LISTENING.indexOf(b.name));
}
