// The engine as measurements and checks of the real program reach it, through
// `window.__kestrineAssistant`, until the chat view carries it.
import { claudeCodeStatus } from "../bridge/native";
import { listProviderModels } from "./models";
import { runAssistantTurn } from "./turn";

(window as unknown as { __kestrineAssistant?: unknown }).__kestrineAssistant = { runAssistantTurn, listProviderModels, claudeCodeStatus };
