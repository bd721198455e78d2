// Gives the page's assistant its Live tools, their recorder and the change cards' Undo.
import { files } from "../../bridge/files";
import { liveCommand } from "../../bridge/native";
import { setCardUndo } from "../cardUndo";
import { addAssistantTools, setChangeRecorder } from "../agent";
import { listeningTools } from "./listening";
import { makeLiveCall } from "./live";
import { liveTools } from "./liveTools";
import { mixTools } from "./mixTools";
import { undoCard, WriteRecorder } from "./recorder";
import { inListeningOrder } from "./toolOrder";

const live = makeLiveCall(liveCommand);
const recorder = new WriteRecorder(live);

setChangeRecorder(recorder);

addAssistantTools(() => {
  const deps = { call: recorder.call, files };
  const listening = inListeningOrder([...listeningTools(deps), ...recorder.guard(mixTools(deps))]);
  return [...recorder.guard(liveTools(recorder.call)), ...listening];
});
setCardUndo((record) => undoCard(live, record));
