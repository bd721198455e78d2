// The engine as checks of the real program reach it, through `window.__kestrineAssistant`: a turn
// run with the caller's own agent, and the providers' model lists. It is read-only and replaces
// nothing the chat uses (its tools, change recorder and undo stay out of reach).
import { claudeCodeStatus } from "../bridge/native";
import { listProviderModels } from "./models";
import { runAssistantTurn } from "./turn";

Object.defineProperty(window, "__kestrineAssistant", {
  value: Object.freeze({ runAssistantTurn, listProviderModels, claudeCodeStatus }),
  writable: false,
  configurable: false,
  enumerable: false,
});
