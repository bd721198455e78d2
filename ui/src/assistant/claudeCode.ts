// The page's side of a Claude Code run: its output lines read as items, and one run from start
// to its end event.
import { hasBackend } from "../bridge/backend";
import { claudeCodeRun, claudeCodeStop, listenToClaudeCode } from "../bridge/native";
import { stoppedError } from "./abort";
import { nextRunId } from "./ids";

export const NO_PLUGIN = "The Claude subscription works inside the plug-in, through Claude Code on this computer.";
export const COULD_NOT_START = "Claude Code could not start.";
export const RESULT_FAILED = "Claude Code ended the reply with an error.";
const TAIL_CHARS = 600;
const PREFIX = "mcp__veltrane__";

export type StreamItem =
  | { kind: "session"; id: string }
  | { kind: "text"; text: string }
  | { kind: "tool"; id: string; name: string; input: unknown }
  | { kind: "result"; id: string; content: string; error: boolean }
  | { kind: "done"; text: string; error: boolean; usage: { input: number; output: number } };

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function blocks(message: unknown): Obj[] {
  return isObj(message) && Array.isArray(message.content) ? message.content.filter(isObj) : [];
}

function resultContent(content: unknown): string {
  if (Array.isArray(content)) return content.map((b) => (isObj(b) && typeof b.text === "string" ? b.text : "")).join("\n");
  if (content === undefined || content === null) return "";
  return typeof content === "string" ? content : JSON.stringify(content);
}

export function parseStreamJsonLine(line: string): StreamItem[] {
  let v: unknown;
  try {
    v = JSON.parse(line);
  } catch {
    return [];
  }
  if (!isObj(v)) return [];
  switch (v.type) {
    case "system":
      return v.subtype === "init" && typeof v.session_id === "string" ? [{ kind: "session", id: v.session_id }] : [];
    case "assistant": {
      const items: StreamItem[] = [];
      for (const b of blocks(v.message)) {
        if (b.type === "text" && typeof b.text === "string" && b.text.trim()) items.push({ kind: "text", text: b.text.trim() });
        else if (b.type === "tool_use") {
          const name = typeof b.name === "string" ? b.name : "";
          items.push({
            kind: "tool",
            id: String(b.id ?? ""),
            name: name.startsWith(PREFIX) ? name.slice(PREFIX.length) : name,
            input: b.input ?? {},
          });
        }
      }
      return items;
    }
    case "user":
      return blocks(v.message)
        .filter((b) => b.type === "tool_result")
        .map((b) => ({ kind: "result", id: String(b.tool_use_id ?? ""), content: resultContent(b.content), error: b.is_error === true }));
    case "result": {
      const u = isObj(v.usage) ? v.usage : {};
      return [
        {
          kind: "done",
          text: typeof v.result === "string" ? v.result : "",
          error: v.is_error === true,
          usage: {
            input: n(u.input_tokens) + n(u.cache_read_input_tokens) + n(u.cache_creation_input_tokens),
            output: n(u.output_tokens),
          },
        },
      ];
    }
    default:
      return [];
  }
}

export interface ClaudeCodeRequest {
  prompt: string;
  system: string;
  model: string;
  resume?: string;
}

/** Runs one Claude Code turn; resolves with the session id. */
export function runClaudeCode(request: ClaudeCodeRequest, onItem: (item: StreamItem) => void, signal?: AbortSignal): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    if (!hasBackend) return reject(new Error(NO_PLUGIN));
    if (signal?.aborted) return reject(stoppedError());
    const id = nextRunId();
    let session = request.resume ?? "";
    let finished = false;
    // A result marked as an error fails the run with its text, whatever the exit code.
    let failedResult: string | null = null;
    let tail = "";
    let over = false;

    const end = () => {
      over = true;
      unsubscribe();
      signal?.removeEventListener("abort", onAbort);
    };
    const fail = (e: Error) => {
      if (over) return;
      end();
      reject(e);
    };
    const onAbort = () => claudeCodeStop();

    const unsubscribe = listenToClaudeCode((payload) => {
      if (over || !isObj(payload) || payload.id !== id) return;
      if (typeof payload.line === "string") {
        const line = payload.line;
        const items = parseStreamJsonLine(line);
        if (items.length === 0 && !line.startsWith("{")) tail = (tail ? `${tail}\n${line}` : line).slice(-TAIL_CHARS);
        for (const item of items) {
          if (item.kind === "session") session = item.id;
          if (item.kind === "done") {
            finished = true;
            if (item.error) {
              if (item.text.trim()) tail = item.text.slice(-TAIL_CHARS);
              failedResult = tail.trim() || RESULT_FAILED;
            }
          }
          onItem(item);
        }
      }
      if (payload.done === true) {
        const code = n(payload.code);
        if (signal?.aborted) return fail(stoppedError());
        if (failedResult !== null) return fail(new Error(failedResult));
        if (!finished || code !== 0) return fail(new Error(tail.trim() || `Claude Code stopped (exit ${code}).`));
        end();
        resolve(session);
      }
    });
    signal?.addEventListener("abort", onAbort, { once: true });

    claudeCodeRun({ id, prompt: request.prompt, system: request.system, model: request.model, resume: request.resume || undefined }).then(
      (reply) => {
        if (reply === "preview") return fail(new Error(NO_PLUGIN));
        if (!reply.ok) fail(new Error(reply.error || COULD_NOT_START));
      },
      (e: unknown) => fail(e instanceof Error ? e : new Error(String(e))),
    );
  });
}
