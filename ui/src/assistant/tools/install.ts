// Gives the page's assistant its Live tools, their recorder and the change cards' Undo.
import { files } from "../../bridge/files";
import { liveCommand } from "../../bridge/native";
import { setCardUndo } from "../../cards/assistant/cardUndo";
import { addAssistantTools, setChangeRecorder } from "../agent";
import { listeningTools } from "./listening";
import { makeLiveCall } from "./live";
import { liveTools } from "./liveTools";
import { mixTools } from "./mixTools";
import { undoCard, WriteRecorder } from "./recorder";

const live = makeLiveCall(liveCommand);
const recorder = new WriteRecorder(live);

setChangeRecorder(recorder);
// The listening tools in the order the model is told about them.
const LISTENING = [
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

addAssistantTools(() => {
  const deps = { call: recorder.call, files };
  const listening = [...listeningTools(deps), ...recorder.guard(mixTools(deps))].sort((a, b) => LISTENING.indexOf(a.name) - LISTENING.indexOf(b.name));
  return [...recorder.guard(liveTools(recorder.call)), ...listening];
});
setCardUndo((record) => undoCard(live, record));
