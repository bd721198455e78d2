// A turn over Anthropic's Messages API, through Anthropic's client library in the page.
import Anthropic, { APIConnectionError, APIError } from "@anthropic-ai/sdk";
import { NOT_RUN_STOPPED, stoppedError } from "./abort";
import { readEndpoints, type ProviderEndpoints } from "./endpoints";
import { statusSentence, unreachableSentence } from "./errors";
import { runToolStep } from "./toolStep";
import type { ProviderTurn } from "./types";

export const MAX_REQUESTS = 24;
export const MAX_TOKENS = 4000;
export const REFUSAL_TEXT = "I can't help with that one.";
export const CUT_OFF = "Not run: the reply was cut off.";

type Block = Record<string, unknown> & { type?: unknown };
type Message = { role: "user" | "assistant"; content: string | Block[] };


const isBlank = (b: Block) => b.type === "text" && (typeof b.text !== "string" || b.text.trim() === "");

/**
 * The history with the producer's words added. When the history already ends with a user
 * message (tool results of a turn that ended there), the words join it: the API wants the
 * roles to alternate, and tool results to lead their message.
 */
export function withUserText(messages: unknown[], text: string): Message[] {
  const out = messages.slice() as Message[];
  const last = out[out.length - 1];
  if (last && last.role === "user") {
    const blocks: Block[] = typeof last.content === "string" ? [{ type: "text", text: last.content }] : last.content.slice();
    out[out.length - 1] = { role: "user", content: [...blocks, { type: "text", text }] };
  } else {
    out.push({ role: "user", content: text });
  }
  return out;
}

function count(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

export function anthropicErrorSentence(e: unknown): Error {
  if (e instanceof APIError && typeof e.status === "number") {
    const api = typeof e.apiMessage === "string" && e.apiMessage ? e.apiMessage : null;
    const raw = e.message
      .replace(new RegExp(`^${e.status}\\s+`), "")
      .replace(/\s+\((?:error_code|request_id|path|type): [^)]*\)$/, "");
    return new Error(statusSentence("Anthropic", e.status, api !== null ? JSON.stringify({ error: { message: api } }) : raw));
  }
  if (e instanceof APIConnectionError) return new Error(unreachableSentence("Anthropic", e.message));
  // The client library hands on the parser's own words for a body that is not JSON.
  if (e instanceof SyntaxError) return new Error("Anthropic answered with something that is not a Messages API reply.");
  return e instanceof Error ? e : new Error(String(e));
}

export function makeAnthropicClient(apiKey: string, endpoints: ProviderEndpoints): Anthropic {
  return new Anthropic({
    apiKey,
    dangerouslyAllowBrowser: true,
    ...(endpoints.anthropic !== null ? { baseURL: endpoints.anthropic } : {}),
    ...(endpoints.anthropicRetries !== null ? { maxRetries: endpoints.anthropicRetries } : {}),
  });
}

export async function runAnthropicTurn(turn: ProviderTurn): Promise<{ provider: "anthropic"; messages: unknown[] }> {
  const { settings, agent, onStep, signal, usage } = turn;
  const client = makeAnthropicClient(settings.apiKey, turn.endpoints ?? readEndpoints());
  const tools = agent.tools();
  const definitions = tools.map((t) => ({ name: t.name, description: t.description, input_schema: t.input_schema }));
  const messages = withUserText(turn.messages, turn.text);
  // Once the model has answered, a stopped turn still leaves a history: every call it made answered.
  const asked = messages.length;
  const stopped = () => stoppedError(messages.length > asked ? { provider: "anthropic", messages } : undefined);

  for (let request = 1; request <= MAX_REQUESTS; request++) {
    if (signal?.aborted) throw stopped();
    let reply: Anthropic.Message;
    try {
      reply = await client.messages.create(
        {
          model: settings.model,
          max_tokens: MAX_TOKENS,
          system: turn.system,
          tools: definitions as Anthropic.Tool[],
          messages: messages as Anthropic.MessageParam[],
        },
        { signal },
      );
    } catch (e) {
      if (signal?.aborted) throw stopped();
      throw anthropicErrorSentence(e);
    }

    if (usage) {
      const u = (reply.usage ?? {}) as unknown as Record<string, unknown>;
      usage.input += count(u.input_tokens) + count(u.cache_read_input_tokens) + count(u.cache_creation_input_tokens);
      usage.output += count(u.output_tokens);
    }

    const returned = (Array.isArray(reply.content) ? reply.content : []) as unknown as Block[];
    // Blank text blocks and empty replies are refused by the API when sent back.
    const content = returned.filter((b) => !isBlank(b));
    if (content.length > 0) messages.push({ role: "assistant", content });
    const text = content
      .filter((b) => b.type === "text")
      .map((b) => String(b.text))
      .join("\n")
      .trim();
    if (text) onStep({ role: "assistant", text });

    const calls = content.filter((b) => b.type === "tool_use");
    const stop = reply.stop_reason as string | null;
    if (stop === "pause_turn" && calls.length === 0) continue;

    if (stop !== "tool_use") {
      // A reply that ends the turn still answers every call it made, or the next request fails.
      if (calls.length > 0) {
        const why = stop === "max_tokens" ? CUT_OFF : `Not run: the reply stopped (${stop ?? "no reason"}).`;
        const results = [];
        for (const call of calls) {
          const input = (call.input && typeof call.input === "object" ? call.input : {}) as Record<string, unknown>;
          const out = await runToolStep(agent, tools, String(call.name), input, onStep, { refusal: why });
          results.push({ type: "tool_result", tool_use_id: call.id, content: out.content, is_error: true });
        }
        messages.push({ role: "user", content: results });
      }
      if (stop === "refusal") onStep({ role: "assistant", text: REFUSAL_TEXT });
      break;
    }
    if (calls.length === 0) break;

    const results: Block[] = [];
    for (const call of calls) {
      if (signal?.aborted) {
        results.push({ type: "tool_result", tool_use_id: call.id, content: NOT_RUN_STOPPED, is_error: true });
        continue;
      }
      const input = (call.input && typeof call.input === "object" ? call.input : {}) as Record<string, unknown>;
      const out = await runToolStep(agent, tools, String(call.name), input, onStep, { signal });
      results.push({ type: "tool_result", tool_use_id: call.id, content: out.content, ...(out.error ? { is_error: true } : {}) });
    }
    messages.push({ role: "user", content: results });
    if (signal?.aborted) throw stopped();
  }
  return { provider: "anthropic", messages };
}
