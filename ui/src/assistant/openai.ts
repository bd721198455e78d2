// A turn over an OpenAI-compatible chat completions API, with the page's fetch.
import { NOT_RUN_STOPPED, stoppedError } from "./abort";
import { CUT_OFF, MAX_REQUESTS, MAX_TOKENS } from "./anthropic";
import { readEndpoints } from "./endpoints";
import { statusSentence, unreachableSentence } from "./errors";
import { runToolStep } from "./toolStep";
import type { ProviderTurn } from "./types";


interface ToolCall {
  id: string;
  type?: string;
  function?: { name?: unknown; arguments?: unknown };
}

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

/** A call's arguments: empty means none; anything but a JSON object is refused with a sentence. */
export function parseArguments(name: string, raw: unknown): { input: Obj } | { refusal: string } {
  if (raw === undefined || raw === null || (typeof raw === "string" && raw.trim() === "")) return { input: {} };
  if (isObj(raw)) return { input: raw };
  try {
    const parsed: unknown = JSON.parse(String(raw));
    if (isObj(parsed)) return { input: parsed };
  } catch {
    // Refused below.
  }
  return { refusal: `Not run: the arguments for ${name} were not a JSON object, so nothing was changed. Send them again as one.` };
}

async function post(url: string, key: string, body: unknown, signal: AbortSignal | undefined): Promise<Obj> {
  let response: Response;
  try {
    response = await fetch(url, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${key}` },
      body: JSON.stringify(body),
      signal,
    });
  } catch (e) {
    if (signal?.aborted) throw stoppedError();
    throw new Error(unreachableSentence("OpenAI", e instanceof Error ? e.message : String(e)), { cause: e });
  }
  let text: string;
  try {
    text = await response.text();
  } catch (e) {
    if (signal?.aborted) throw stoppedError();
    throw new Error(unreachableSentence("OpenAI", e instanceof Error ? e.message : String(e)), { cause: e });
  }
  if (!response.ok) throw new Error(statusSentence("OpenAI", response.status, text));
  try {
    const parsed: unknown = JSON.parse(text);
    if (isObj(parsed)) return parsed;
  } catch {
    // Said below.
  }
  throw new Error("OpenAI answered with something that is not a chat completion.");
}

export async function runOpenAiTurn(turn: ProviderTurn): Promise<{ provider: "openai"; messages: unknown[] }> {
  const { settings, agent, onStep, signal, usage } = turn;
  const url = `${(turn.endpoints ?? readEndpoints()).openai}/v1/chat/completions`;
  const tools = agent.tools();
  const definitions = tools.map((t) => ({
    type: "function",
    function: { name: t.name, description: t.description, parameters: t.input_schema },
  }));
  const messages: Obj[] = [...(turn.messages as Obj[]), { role: "user", content: turn.text }];
  // Once the model has answered, a stopped turn still leaves a history: every call it made answered.
  const asked = messages.length;
  const stopped = () => stoppedError(messages.length > asked ? { provider: "openai", messages } : undefined);

  for (let request = 1; request <= MAX_REQUESTS; request++) {
    if (signal?.aborted) throw stopped();
    let reply: Obj;
    try {
      reply = await post(
        url,
        settings.openaiKey,
        {
          model: settings.openaiModel,
          max_completion_tokens: MAX_TOKENS,
          messages: [{ role: "system", content: turn.system }, ...messages],
          ...(definitions.length > 0 ? { tools: definitions, tool_choice: "auto" } : {}),
        },
        signal,
      );
    } catch (e) {
      if (signal?.aborted) throw stopped();
      throw e;
    }

    if (usage && isObj(reply.usage)) {
      const u = reply.usage;
      usage.input += typeof u.prompt_tokens === "number" ? u.prompt_tokens : 0;
      usage.output += typeof u.completion_tokens === "number" ? u.completion_tokens : 0;
    }

    const choice = Array.isArray(reply.choices) && isObj(reply.choices[0]) ? reply.choices[0] : null;
    const message = choice && isObj(choice.message) ? choice.message : null;
    if (!message) break;

    const calls = (Array.isArray(message.tool_calls) ? message.tool_calls : []).filter(
      (c): c is ToolCall => isObj(c) && typeof c.id === "string",
    );
    const said = typeof message.content === "string" ? message.content.trim() : "";
    const refusal = typeof message.refusal === "string" ? message.refusal.trim() : "";
    // A refusal is the reply: kept as the assistant's words so the next request carries it.
    const words = said || refusal;
    if (words || calls.length > 0) {
      messages.push({
        role: "assistant",
        content: words ? (said ? message.content : refusal) : null,
        ...(calls.length > 0 ? { tool_calls: calls } : {}),
      });
    }
    if (words) onStep({ role: "assistant", text: words });
    if (calls.length === 0) break;

    const cutOff = choice?.finish_reason === "length";
    for (const call of calls) {
      const name = typeof call.function?.name === "string" ? call.function.name : "";
      if (!cutOff && signal?.aborted) {
        messages.push({ role: "tool", tool_call_id: call.id, content: NOT_RUN_STOPPED });
        continue;
      }
      const args = cutOff ? { refusal: CUT_OFF } : parseArguments(name, call.function?.arguments);
      const out =
        "input" in args
          ? await runToolStep(agent, tools, name, args.input, onStep, { signal })
          : await runToolStep(agent, tools, name, {}, onStep, { refusal: args.refusal });
      messages.push({ role: "tool", tool_call_id: call.id, content: out.content });
    }
    if (!cutOff && signal?.aborted) throw stopped();
    if (cutOff) break;
  }
  return { provider: "openai", messages };
}
