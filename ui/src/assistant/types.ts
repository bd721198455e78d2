// The shapes the assistant's engine shares with the chat view and the tools.
import type { ProviderEndpoints } from "./endpoints";

/** One entry of the chat list. */
export interface ChatMessage {
  role: "user" | "assistant" | "tool";
  /** The producer's words, the reply text, or (tool) the tool's name. */
  text: string;
  /** Tool steps: a step id unique across page loads, or Claude Code's tool-use id. */
  id?: string;
  detail?: string;
  status?: "running" | "done" | "failed";
  ms?: number;
  result?: string;
  writes?: unknown[];
  meta?: string;
}

export type ProviderHistory =
  | { provider: "anthropic"; messages: unknown[] }
  | { provider: "openai"; messages: unknown[] }
  | { provider: "subscription"; session: string };

export interface Usage {
  input: number;
  output: number;
}

/** What a tool's run receives beside its input: the turn's abort signal. */
export interface ToolContext {
  signal?: AbortSignal;
}

export interface AssistantTool {
  name: string;
  description: string;
  input_schema: Record<string, unknown>;
  /** Resolves with JSON-able data or throws an error whose message the model reads. A tool that
   * waits ends its wait on the signal, once it has put back what it changed. */
  run(input: Record<string, unknown>, context?: ToolContext): Promise<unknown> | unknown;
}

/** One move of a change card, with what puts it back. */
export interface ChangeRow {
  label: string;
  from: string;
  to: string;
  undo?: { type: string; params?: Record<string, unknown> };
  after?: unknown;
  check?: Record<string, unknown>;
}

/** What one tool call changed in Live: the change card and its Undo. */
export interface ChangeRecord {
  id: string;
  place: string;
  tool: string;
  ok: boolean;
  changes: ChangeRow[];
  /** A device this call added: where, and the name of its track when it was added. */
  loaded?: { ref?: unknown; index?: number; name: string; track?: string };
  error?: string;
}

export interface ChangeRecorder {
  /** signal: the turn's; once it aborts, a tool that writes stops before its next write. */
  start(toolName: string, signal?: AbortSignal): void;
  /** The change records the call made. */
  finish(): unknown[];
}

export interface AssistantAgent {
  name: string;
  system(name: string, context: string): string;
  tools(): AssistantTool[];
  around: ChangeRecorder;
  trace(line: string): void;
  subscriptionNote: string;
}

/** The settings a turn reads (the page's settings object has more). */
export interface TurnSettings {
  provider: string;
  apiKey: string;
  model: string;
  openaiKey: string;
  openaiModel: string;
}

export interface TurnOptions {
  signal?: AbortSignal;
  usage?: Usage;
  /** The assistant to run; the page's own when left out. */
  agent?: AssistantAgent;
}

export type OnStep = (message: ChatMessage) => void;

/** One turn as either provider's loop takes it. */
export interface ProviderTurn {
  settings: TurnSettings;
  messages: unknown[];
  text: string;
  system: string;
  agent: AssistantAgent;
  onStep: OnStep;
  signal?: AbortSignal;
  usage?: Usage;
  endpoints?: ProviderEndpoints;
}
