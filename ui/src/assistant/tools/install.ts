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
addAssistantTools(() => [...recorder.guard(liveTools(recorder.call)), ...listeningTools({ call: recorder.call, files }), ...recorder.guard(mixTools({ call: recorder.call, files }))]);
setCardUndo((record) => undoCard(live, record));
