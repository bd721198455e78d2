// The chat as it is stored: compact JSON in the plug-in state, copies beside the Live set, and
// the Markdown copy a person reads.
import type { ChatMessage, ProviderHistory } from "../../assistant/types";
import { splitNextLine } from "./chatText";
import { readParts } from "./storedChatShape";

export interface StoredChat {
  v: 1;
  messages: ChatMessage[];
  history: ProviderHistory;
  cards: Record<string, unknown>;
  cardNotes: Record<string, string>;
}

export const STORED_CHAT_LIMIT = 1_500_000;
const MAX_PASSES = 40;
export const INTERRUPTED = "Interrupted: the window was closed.";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function isQuestion(m: unknown): boolean {
  return isObject(m) && m.role === "user" && typeof m.content === "string";
}

/** Compact JSON of the chat, cut by fifths from the start while it is over the limit. */
export function writeStoredChat(chat: StoredChat, limit = STORED_CHAT_LIMIT): string {
  let messages = chat.messages;
  let history = chat.history;
  const write = () => JSON.stringify({ v: 1, messages, history, cards: chat.cards, cardNotes: chat.cardNotes });
  let text = write();
  for (let pass = 0; pass < MAX_PASSES && text.length > limit; pass++) {
    messages = messages.slice(Math.max(1, Math.floor(messages.length / 5)));
    if (history.provider !== "subscription") {
      const m = history.messages;
      const from = Math.floor(m.length / 5);
      let p = -1;
      for (let i = Math.max(1, from); i < m.length; i++) {
        if (isQuestion(m[i])) {
          p = i;
          break;
        }
      }
      history = { provider: history.provider, messages: p === -1 ? [] : m.slice(p) };
    }
    text = write();
  }
  return text;
}

/** What reading a stored chat gave: the chat, or null when the text is not one; and a sentence
 * naming what was damaged and left out, when anything was. */
export interface ReadChat {
  chat: StoredChat | null;
  note: string | null;
}

export const UNREADABLE_CHAT = "The chat stored with this set could not be read, so this chat starts empty; the stored one is kept until you write here.";

/** Reads a stored chat strictly: a part that does not fit is left out whole and named in the note;
 * steps left running by a closed window read as failed. */
export function readStoredChatNoted(text: string): ReadChat {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return { chat: null, note: UNREADABLE_CHAT };
  }
  if (!isObject(v) || v.v !== 1 || !Array.isArray(v.messages) || !("history" in v)) return { chat: null, note: UNREADABLE_CHAT };
  const parts = readParts(v);
  const messages = parts.messages.map((m) =>
    m.role === "tool" && m.status === "running" ? { ...m, status: "failed" as const, result: INTERRUPTED } : m,
  );
  return { chat: { v: 1, messages, history: parts.history, cards: parts.cards, cardNotes: parts.cardNotes }, note: parts.note };
}

/** The chat stored in text; null when it is not one. */
export function readStoredChat(text: string): StoredChat | null {
  return readStoredChatNoted(text).chat;
}

export function chatToMarkdown(name: string, setName: string, messages: ChatMessage[]): string {
  const lines = [`# ${name}: ${setName}`, ""];
  for (const m of messages) {
    if (m.role === "user") lines.push(`**You:** ${m.text}`, "");
    else if (m.role === "assistant") lines.push(`**${name}:** ${splitNextLine(m.text).body}`, "");
    else if (m.role === "tool") {
      const mark = m.status === "failed" ? "✗" : "✓";
      lines.push(`- ${mark} ${m.text}${m.result ? `: ${m.result.slice(0, 160)}` : ""}`);
    }
  }
  return lines.join("\n") + "\n";
}

export function safeFileName(text: string): string {
  const out = text
    .replace(/[\\/:*?"<>|]+/g, "-")
    .replace(/^\.+/, "")
    .trim()
    .slice(0, 80);
  return out || "Untitled";
}

/** "chats/<set> - <chat>" without its ending. */
export function chatCopyBase(setName: string, chatFile: string): string {
  return `chats/${safeFileName(setName)} - ${safeFileName(chatFile)}`;
}
