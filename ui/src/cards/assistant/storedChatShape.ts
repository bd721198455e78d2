// What a stored chat's parts must look like to be used. A part that does not fit is left out
// whole, never used half, and the reader says what it left out.
import type { ChangeRecord, ChatMessage, ProviderHistory } from "../../assistant/types";

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const optional = (v: unknown, test: (x: unknown) => boolean) => v === undefined || test(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isNumber = (v: unknown) => typeof v === "number" && Number.isFinite(v);

function isRow(v: unknown): boolean {
  if (!isObj(v) || !isText(v.label) || !isText(v.from) || !isText(v.to)) return false;
  return optional(v.undo, (u) => isObj(u) && isText(u.type) && optional(u.params, isObj)) && optional(v.check, isObj);
}

export function isChangeRecord(v: unknown): v is ChangeRecord {
  if (!isObj(v) || !isText(v.id) || !isText(v.place) || !isText(v.tool) || typeof v.ok !== "boolean") return false;
  if (!Array.isArray(v.changes) || !v.changes.every(isRow)) return false;
  const loadedFits = optional(v.loaded, (l) => isObj(l) && isText(l.name) && optional(l.index, isNumber) && optional(l.track, isText));
  return loadedFits && optional(v.error, isText);
}

const ROLES = new Set(["user", "assistant", "tool"]);
const STATUSES = new Set(["running", "done", "failed"]);

/** A message that fits, with any change record that does not fit left out; null when it does not fit. */
function message(v: unknown, dropped: { records: number }): ChatMessage | null {
  if (!isObj(v) || !ROLES.has(v.role as string) || !isText(v.text)) return null;
  const fits =
    optional(v.id, isText) &&
    optional(v.detail, isText) &&
    optional(v.status, (s) => STATUSES.has(s as string)) &&
    optional(v.ms, isNumber) &&
    optional(v.result, isText) &&
    optional(v.meta, isText) &&
    optional(v.writes, Array.isArray);
  if (!fits) return null;
  const m = { ...v } as unknown as ChatMessage;
  if (Array.isArray(v.writes)) {
    const writes = v.writes.filter(isChangeRecord);
    dropped.records += v.writes.length - writes.length;
    if (writes.length) m.writes = writes;
    else delete m.writes;
  }
  return m;
}

function anthropicTurn(m: unknown): boolean {
  if (!isObj(m) || (m.role !== "user" && m.role !== "assistant")) return false;
  return isText(m.content) || (Array.isArray(m.content) && m.content.every((b) => isObj(b) && isText(b.type)));
}

function openAiMessage(m: unknown): boolean {
  if (!isObj(m) || !isText(m.role)) return false;
  if (m.role === "tool") return isText(m.tool_call_id) && isText(m.content);
  if (m.role !== "user" && m.role !== "assistant") return false;
  const content = m.content === null || isText(m.content) || Array.isArray(m.content);
  return content && optional(m.tool_calls, (c) => Array.isArray(c) && c.every((x) => isObj(x) && isText(x.id)));
}

/** The history when all of it fits its provider's form; null otherwise. */
function history(v: unknown): ProviderHistory | null {
  if (!isObj(v)) return null;
  if (v.provider === "subscription") return isText(v.session) ? { provider: "subscription", session: v.session } : null;
  if (v.provider === "anthropic" && Array.isArray(v.messages) && v.messages.every(anthropicTurn)) return { provider: "anthropic", messages: v.messages };
  if (v.provider === "openai" && Array.isArray(v.messages) && v.messages.every(openAiMessage)) return { provider: "openai", messages: v.messages };
  return null;
}

export interface ReadParts {
  messages: ChatMessage[];
  history: ProviderHistory;
  cards: Record<string, unknown>;
  cardNotes: Record<string, string>;
  /** What was left out, as a sentence for the producer; null when nothing was. */
  note: string | null;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The parts of a stored chat object that fit; the rest left out and named in the note. */
export function readParts(v: Obj): ReadParts {
  const dropped = { records: 0 };
  const left: string[] = [];
  const messages: ChatMessage[] = [];
  let badMessages = 0;
  for (const raw of v.messages as unknown[]) {
    const m = message(raw, dropped);
    if (m) messages.push(m);
    else badMessages++;
  }
  const h = history(v.history);
  const cards: Record<string, unknown> = {};
  let badCards = v.cards !== undefined && !isObj(v.cards) ? 1 : 0;
  if (isObj(v.cards)) {
    for (const [id, state] of Object.entries(v.cards)) {
      if (state === null || isChangeRecord(state)) cards[id] = state;
      else badCards++;
    }
  }
  const cardNotes: Record<string, string> = {};
  let badNotes = v.cardNotes !== undefined && !isObj(v.cardNotes) ? 1 : 0;
  if (isObj(v.cardNotes)) {
    for (const [id, note] of Object.entries(v.cardNotes)) {
      if (isText(note)) cardNotes[id] = note;
      else badNotes++;
    }
  }
  if (badMessages) left.push(plural(badMessages, "message", "messages"));
  if (dropped.records + badCards) left.push(plural(dropped.records + badCards, "change card", "change cards"));
  if (badNotes) left.push(plural(badNotes, "card note", "card notes"));
  if (!h) left.push("what the assistant remembered of the conversation, so it starts afresh");
  const note = left.length ? `Part of the chat stored with this set was damaged and is left out: ${left.join("; ")}.` : null;
  return { messages, history: h ?? { provider: "anthropic", messages: [] }, cards, cardNotes, note };
}
