// The assistant's engine: what the chat view and the tools use.
export { runAssistantTurn, emptyHistory, TurnTracker } from "./turn";
export { runToolStep } from "./toolStep";
export { runClaudeCode, parseStreamJsonLine } from "./claudeCode";
export { claudeCodeStatus } from "../bridge/native";
export { AssistantAgent, addAssistantTools, setChangeRecorder } from "./agent";
export { turnWasStopped, waitUnlessStopped, stoppedError, throwIfStopped } from "./abort";
export { listProviderModels, modelList, modelLabel, BUILT_IN_MODELS } from "./models";
export { contextLine, liveStateText, notesText, turnContext, systemPrompt } from "./prompt";
export { readTurnNotes } from "./notes";
export type * from "./types";
