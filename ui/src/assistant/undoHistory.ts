// Undo on a change card happens outside any turn: without a word in the history, the next request
// still carries the tool result that made the change, and the model reasons from values that are
// gone. Each Undo, and each Undo that failed, is told to the model as the producer's own message.
import type { ChangeRecord, ProviderHistory } from "./types";

export type UndoOutcome = { ok: true; message: string } | { ok: false; error: string };

const HEAD = "[Undo on a change card]";

const sentence = (text: string) => {
  const t = text.trim();
  return t === "" || /[.!?]$/.test(t) ? t : `${t}.`;
};

/** What was put back: each moved value back to where it was, and a device the call added. */
function putBack(record: ChangeRecord): string {
  const parts = record.changes
    .filter((c) => String(c.from ?? "") !== String(c.to ?? ""))
    .map((c) => (c.from === "" ? `${c.label} (was set to ${c.to}) put back` : `${c.label} back to ${c.from} from ${c.to}`));
  if (record.loaded?.name) parts.push(`the ${record.loaded.name} it added removed`);
  return parts.join("; ");
}

/** The message the model reads about one Undo. */
export function undoNoteText(record: ChangeRecord, outcome: UndoOutcome): string {
  const which = `the change ${record.tool} made on ${record.place}`;
  if (!outcome.ok) {
    const why = sentence(outcome.error) || "It gave no reason.";
    return `${HEAD} The producer pressed Undo on ${which}, and the Undo failed: ${why} The change may still hold, in whole or in part: read the set again before relying on it.`;
  }
  const what = putBack(record);
  const said = sentence(outcome.message);
  return (
    `${HEAD} The producer pressed Undo on ${which}, and it was put back${what ? `: ${what}` : ""}.` +
    `${said ? ` ${said}` : ""} What that tool result reported no longer holds in Live.`
  );
}

type Block = Record<string, unknown>;
type AnthropicMessage = { role: string; content: string | Block[] };

/**
 * The history with the note added as the producer's words, in the provider's own form. Anthropic
 * wants the roles to alternate, so a history that already ends with the producer's message (tool
 * results of a stopped turn, an earlier note) takes it as one more text block; the next turn's
 * words then join the same message. OpenAI takes one more user message. Claude Code keeps its own
 * session, which holds no change cards.
 */
export function withUndoNote(history: ProviderHistory, text: string): ProviderHistory {
  if (history.provider === "subscription") return history;
  if (history.provider === "openai") return { provider: "openai", messages: [...history.messages, { role: "user", content: text }] };
  const messages = history.messages.slice() as AnthropicMessage[];
  const last = messages[messages.length - 1];
  const block = { type: "text", text };
  if (last && last.role === "user") {
    const blocks: Block[] = typeof last.content === "string" ? [{ type: "text", text: last.content }] : last.content.slice();
    messages[messages.length - 1] = { role: "user", content: [...blocks, block] };
  } else {
    messages.push({ role: "user", content: [block] });
  }
  return { provider: "anthropic", messages };
}
