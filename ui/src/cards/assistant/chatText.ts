// The chat's texts that are pure functions: the Next line, time and count formats, turns.
import type { ChangeRecord, ChangeRow, ChatMessage } from "../../assistant/types";

// "Next", then optional asterisks, an optional colon, optional asterisks and white space. The
// rest of the line counts as a list only when the line has a colon or a "|": a sentence that
// merely starts with "Next" ("Next, loop the drop.") is part of the reply.
const NEXT_LINE = /^\s*\**\s*next\b\s*\**\s*(:?)\s*\**\s*(.*)$/i;
const MAX_CHIPS = 3;

export function splitNextLine(text: string): { body: string; next: string[] } {
  const lines = text.split(/\r?\n/);
  let last = lines.length - 1;
  while (last >= 0 && lines[last].trim() === "") last--;
  if (last < 0) return { body: text, next: [] };
  const match = NEXT_LINE.exec(lines[last]);
  if (!match) return { body: text, next: [] };
  const [, colon, rest] = match;
  if (!colon && !rest.includes("|")) return { body: text, next: [] };
  const next = rest
    .split("|")
    .map((p) => p.replace(/^[\s"'“”‘’*_-]+/, "").replace(/[\s"'“”‘’*_.]+$/, ""))
    .filter((p) => p.length >= 2 && p.length < 60)
    .slice(0, MAX_CHIPS);
  if (next.length === 0) return { body: text, next: [] };
  return { body: lines.slice(0, last).join("\n").replace(/\s+$/, ""), next };
}

/**
 * "<n> ms" under a second, "<s.s>s" under a minute, else "<m>m <ss>s". The unit is chosen after
 * rounding, so 999.6 ms reads "1.0s" and 119.6 s reads "2m 00s", never "1000 ms" or "1m 60s".
 */
export function durationText(ms: number): string {
  const whole = Math.round(ms);
  if (whole < 1000) return `${Math.max(0, whole)} ms`;
  const tenths = Math.round(ms / 100);
  if (tenths < 600) return `${(tenths / 10).toFixed(1)}s`;
  const seconds = Math.round(ms / 1000);
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, "0")}s`;
}

/** A token count: "<n.n>k" from 1000 on (after rounding), else the number. */
export function tokenText(n: number): string {
  if (n < 1000) return String(n);
  return `${(Math.round(n / 100) / 10).toFixed(1)}k`;
}

/** The thinking row's clock: "" at zero, "<n>s" under a minute, else "<m>:<ss>". */
export function elapsedText(ms: number): string {
  const s = Math.floor(ms / 1000);
  if (s <= 0) return "";
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** "mix_check" → "Mix check". */
export function humanise(name: string): string {
  const t = name.replace(/_/g, " ");
  return t.charAt(0).toUpperCase() + t.slice(1);
}

export interface ChatTurn {
  /** Position of the first message of the turn in the chat list. */
  start: number;
  ask: ChatMessage | null;
  replies: ChatMessage[];
  steps: ChatMessage[];
}

/** Groups the chat list into turns: each user message starts one, as does a first message of another kind. */
export function groupTurns(messages: ChatMessage[]): ChatTurn[] {
  const turns: ChatTurn[] = [];
  messages.forEach((m, i) => {
    if (m.role === "user") {
      turns.push({ start: i, ask: m, replies: [], steps: [] });
      return;
    }
    if (turns.length === 0) turns.push({ start: i, ask: null, replies: [], steps: [] });
    const t = turns[turns.length - 1];
    if (m.role === "assistant") t.replies.push(m);
    else if (m.role === "tool") t.steps.push(m);
  });
  return turns;
}

/** The change records a turn's steps made, in order. */
export function turnRecords(turn: ChatTurn): ChangeRecord[] {
  return turn.steps.flatMap((s) => (Array.isArray(s.writes) ? s.writes.filter(isChangeRecord) : []));
}

export function isChangeRecord(v: unknown): v is ChangeRecord {
  if (typeof v !== "object" || v === null) return false;
  const r = v as Record<string, unknown>;
  return typeof r.id === "string" && typeof r.place === "string" && Array.isArray(r.changes);
}

/** The moves worth showing: rows whose value changed. */
export function movedRows(r: ChangeRecord): ChangeRow[] {
  return r.changes.filter((c) => String(c.from ?? "") !== String(c.to ?? ""));
}
