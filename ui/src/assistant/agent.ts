// The page's assistant: its name, instructions, tools and the hooks around each tool call.
import { traceLine } from "../bridge/native";
import { SUBSCRIPTION_NOTE, systemPrompt } from "./prompt";
import type { AssistantAgent as Agent, AssistantTool, ChangeRecorder } from "./types";

/** The tools the page runs; the Live and listening tools join here. */
const toolFactories: (() => AssistantTool[])[] = [];

/** Adds tools to the assistant's list, in the order they are added. */
export function addAssistantTools(make: () => AssistantTool[]): void {
  toolFactories.push(make);
}

let recorder: ChangeRecorder = { start: () => {}, finish: () => [] };

/** The change recorder the Live tools write through. */
export function setChangeRecorder(r: ChangeRecorder): void {
  recorder = r;
}

export const AssistantAgent: Agent = {
  name: "the Kestrine Assistant",
  system: (_name, context) => systemPrompt(context),
  tools: () => toolFactories.flatMap((make) => make()),
  around: {
    start: (toolName, signal) => recorder.start(toolName, signal),
    finish: () => recorder.finish(),
  },
  trace: (line) => traceLine(line),
  subscriptionNote: SUBSCRIPTION_NOTE,
};
