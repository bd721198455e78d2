// One tool call of the model, run in the page and reported as a step.
import { nextStepId } from "./ids";
import type { AssistantAgent, AssistantTool, ChatMessage, OnStep } from "./types";

export const DETAIL_CHARS = 2000;
export const SHOWN_RESULT_CHARS = 600;
export const MODEL_RESULT_CHARS = 12000;
export const TRACE_INPUT_CHARS = 200;

export interface ToolOutcome {
  content: string;
  error: boolean;
}

export interface ToolStepOptions {
  signal?: AbortSignal;
  /** A reason the call is not run at all (arguments that are not JSON, a reply cut off); the
   * step fails with it and the model reads it. */
  refusal?: string;
}

function now(): number {
  return typeof performance !== "undefined" ? performance.now() : Date.now();
}

function jsonText(value: unknown, indent?: number): string {
  try {
    return JSON.stringify(value, null, indent) ?? "null";
  } catch {
    return String(value);
  }
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : jsonText(e);
}

export function inputDetail(input: unknown): string {
  return jsonText(input, 2).slice(0, DETAIL_CHARS);
}

export async function runToolStep(
  agent: AssistantAgent,
  tools: AssistantTool[],
  name: string,
  input: Record<string, unknown>,
  onStep: OnStep,
  options: ToolStepOptions = {},
): Promise<ToolOutcome> {
  const tool = tools.find((t) => t.name === name);
  const id = nextStepId();
  const detail = inputDetail(input);
  const started = now();
  const step: ChatMessage = { role: "tool", id, text: name, detail, status: "running" };
  onStep({ ...step });
  agent.around.start(name, options.signal);

  const writes = (): { writes?: unknown[] } => {
    let records: unknown[];
    try {
      records = agent.around.finish() ?? [];
    } catch {
      records = [];
    }
    return records.length > 0 ? { writes: records } : {};
  };

  try {
    if (options.refusal !== undefined) throw new Error(options.refusal);
    if (!tool) throw new Error(`No tool called ${name}`);
    const value = await tool.run(input, { signal: options.signal });
    const text = value === undefined ? "null" : jsonText(value);
    onStep({ ...step, status: "done", ms: now() - started, result: text.slice(0, SHOWN_RESULT_CHARS), ...writes() });
    agent.trace(`assistant tool ${name} ${jsonText(input).slice(0, TRACE_INPUT_CHARS)}`);
    return { content: text.slice(0, MODEL_RESULT_CHARS), error: false };
  } catch (e) {
    const message = messageOf(e);
    onStep({ ...step, status: "failed", ms: now() - started, result: message.slice(0, SHOWN_RESULT_CHARS), ...writes() });
    agent.trace(`assistant tool ${name} failed: ${message.slice(0, TRACE_INPUT_CHARS)}`);
    return { content: `Error: ${message}`, error: true };
  }
}
