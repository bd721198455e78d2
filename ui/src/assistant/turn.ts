// One turn of conversation with the provider the producer chose.
import { stoppedError, stoppedHistory, throwIfStopped } from "./abort";
import { AssistantAgent as PageAgent } from "./agent";
import { runAnthropicTurn } from "./anthropic";
import { runClaudeCode } from "./claudeCode";
import type { ProviderEndpoints } from "./endpoints";
import { runOpenAiTurn } from "./openai";
import { inputDetail, SHOWN_RESULT_CHARS, TRACE_INPUT_CHARS } from "./toolStep";
import type { AssistantAgent, ChatMessage, OnStep, ProviderHistory, TurnOptions, TurnSettings, Usage } from "./types";

export function emptyHistory(provider: string): ProviderHistory {
  if (provider === "subscription") return { provider: "subscription", session: "" };
  if (provider === "openai") return { provider: "openai", messages: [] };
  return { provider: "anthropic", messages: [] };
}

function continued(provider: string, history: ProviderHistory | null | undefined): ProviderHistory {
  const own = provider === "subscription" || provider === "openai" ? provider : "anthropic";
  if (history && history.provider === own) {
    if (own === "subscription" && "session" in history && typeof history.session === "string") return history;
    if (own !== "subscription" && "messages" in history && Array.isArray(history.messages)) return history;
  }
  return emptyHistory(own);
}

function now(): number {
  return typeof performance !== "undefined" ? performance.now() : Date.now();
}

async function runSubscriptionTurn(
  agent: AssistantAgent,
  settings: TurnSettings,
  session: string,
  text: string,
  system: string,
  onStep: OnStep,
  signal: AbortSignal | undefined,
  usage: Usage | undefined,
): Promise<ProviderHistory> {
  const steps = new Map<string, { name: string; detail: string; started: number }>();
  const newSession = await runClaudeCode(
    { prompt: text, system: `${system}\n${agent.subscriptionNote}`, model: settings.model, ...(session ? { resume: session } : {}) },
    (item) => {
      if (item.kind === "text") onStep({ role: "assistant", text: item.text });
      else if (item.kind === "tool") {
        const detail = inputDetail(item.input);
        steps.set(item.id, { name: item.name, detail, started: now() });
        onStep({ role: "tool", id: item.id, text: item.name, detail, status: "running" });
        let oneLine: string;
        try {
          oneLine = JSON.stringify(item.input) ?? "";
        } catch {
          oneLine = "";
        }
        agent.trace(`assistant (subscription) tool ${item.name} ${oneLine.slice(0, TRACE_INPUT_CHARS)}`);
      } else if (item.kind === "result") {
        const step = steps.get(item.id);
        const m: ChatMessage = {
          role: "tool",
          id: item.id,
          text: step?.name ?? "tool",
          ...(step ? { detail: step.detail } : {}),
          status: item.error ? "failed" : "done",
          ...(step ? { ms: now() - step.started } : {}),
          result: item.content.slice(0, SHOWN_RESULT_CHARS),
        };
        onStep(m);
      } else if (item.kind === "done" && usage) {
        usage.input += item.usage.input;
        usage.output += item.usage.output;
      }
    },
    signal,
  );
  return { provider: "subscription", session: newSession };
}

/**
 * Runs one turn and resolves with the provider history to keep. Steps are reported through
 * onStep as they happen. Once the turn's signal has aborted only one kind of report still comes:
 * the end of a tool step that was already running and changed something in Live, so its change
 * cards are not lost. A stopped turn rejects with an error named "AbortError" ("Stopped"),
 * whatever the provider's own abort error said, carrying the history to continue from when the
 * model had already answered (`stoppedHistory`); every other failure rejects with a sentence.
 * Whether a turn was stopped is its signal's to say (`turnWasStopped`).
 */
export async function runAssistantTurn(
  settings: TurnSettings,
  history: ProviderHistory | null | undefined,
  text: string,
  context: string,
  onStep: OnStep,
  options: TurnOptions & { endpoints?: ProviderEndpoints } = {},
): Promise<ProviderHistory> {
  const { signal, usage, endpoints } = options;
  const agent = options.agent ?? PageAgent;
  const running = new Set<string>();
  const report: OnStep = (m) => {
    const step = m.role === "tool" && m.id !== undefined ? m.id : null;
    if (!signal?.aborted) {
      if (step !== null) {
        if (m.status === "running") running.add(step);
        else running.delete(step);
      }
      onStep(m);
    } else if (step !== null && running.has(step) && m.status !== "running" && (m.writes?.length ?? 0) > 0) {
      running.delete(step);
      onStep(m);
    }
  };
  const start = continued(settings.provider, history);
  const system = agent.system(agent.name, context);
  try {
    throwIfStopped(signal);
    if (start.provider === "subscription")
      return await runSubscriptionTurn(agent, settings, start.session, text, system, report, signal, usage);
    const turn = { settings, messages: start.messages, text, system, agent, onStep: report, signal, usage, endpoints };
    return start.provider === "openai" ? await runOpenAiTurn(turn) : await runAnthropicTurn(turn);
  } catch (e) {
    if (signal?.aborted) throw stoppedError(stoppedHistory(e));
    throw e instanceof Error ? e : new Error(String(e));
  }
}

/**
 * The caller's side of "which turn is current": each started turn gets its own controller, and
 * a turn's callbacks and outcome count only while it is still the current one (a New chat or a
 * newer turn makes it stale, and aborts it).
 */
export class TurnTracker {
  private current: AbortController | null = null;

  start(): { signal: AbortSignal; isCurrent: () => boolean } {
    this.current?.abort();
    const controller = new AbortController();
    this.current = controller;
    return { signal: controller.signal, isCurrent: () => this.current === controller };
  }

  /** Stops the running turn (Stop): it stays current so its Stopped outcome is shown. */
  stop(): void {
    this.current?.abort();
  }

  /** Stops the running turn and forgets it (New chat): nothing it reports counts any more. */
  drop(): void {
    this.current?.abort();
    this.current = null;
  }
}
