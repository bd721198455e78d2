// A reply as the producer reads it: paragraphs, lists, code blocks and a little inline marking.
// Every piece becomes a React text node, so markup in a reply is shown as text, never run.
import type { ReactNode } from "react";

export type Block =
  | { kind: "code"; text: string }
  | { kind: "list"; ordered: boolean; items: string[] }
  | { kind: "p"; text: string };

const FENCE = /^\s*```/;
const BULLET = /^\s*[-*]\s+(\S.*)$/;
const NUMBERED = /^\s*\d+[.)]\s+(\S.*)$/;

export function markdownBlocks(text: string): Block[] {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (FENCE.test(line)) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i])) body.push(lines[i++]);
      i++; // the closing fence, when there is one
      blocks.push({ kind: "code", text: body.join("\n") });
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = bullet ? null : NUMBERED.exec(line);
    if (bullet || numbered) {
      const ordered = Boolean(numbered);
      const kind = ordered ? NUMBERED : BULLET;
      const items: string[] = [];
      let m: RegExpExecArray | null;
      while (i < lines.length && (m = kind.exec(lines[i]))) {
        items.push(m[1]);
        i++;
      }
      blocks.push({ kind: "list", ordered, items });
      continue;
    }
    if (line.trim() === "") {
      i++;
      continue;
    }
    const para: string[] = [];
    while (i < lines.length && lines[i].trim() !== "" && !FENCE.test(lines[i]) && !BULLET.test(lines[i]) && !NUMBERED.test(lines[i]))
      para.push(lines[i++]);
    blocks.push({ kind: "p", text: para.join("\n") });
  }
  return blocks;
}

export type Inline = { kind: "text" | "code" | "b" | "i"; text: string };

const INLINE = /`([^`]+)`|\*\*([^*]+)\*\*|\*([^\s*][^*]*)\*/g;

export function inlineRuns(text: string): Inline[] {
  const out: Inline[] = [];
  let at = 0;
  for (const m of text.matchAll(INLINE)) {
    const start = m.index ?? 0;
    if (start > at) out.push({ kind: "text", text: text.slice(at, start) });
    if (m[1] !== undefined) out.push({ kind: "code", text: m[1] });
    else if (m[2] !== undefined) out.push({ kind: "b", text: m[2] });
    else out.push({ kind: "i", text: m[3] });
    at = start + m[0].length;
  }
  if (at < text.length) out.push({ kind: "text", text: text.slice(at) });
  return out;
}

function InlineText({ text }: { text: string }) {
  const nodes: ReactNode[] = inlineRuns(text).map((r, i) => {
    if (r.kind === "code") return <code key={i}>{r.text}</code>;
    if (r.kind === "b") return <strong key={i}>{r.text}</strong>;
    if (r.kind === "i") return <em key={i}>{r.text}</em>;
    return r.text;
  });
  return <>{nodes}</>;
}

export function ChatMarkdown({ text }: { text: string }) {
  return (
    <div className="md">
      {markdownBlocks(text).map((b, i) => {
        if (b.kind === "code")
          return (
            <pre key={i} className="md__pre">
              <code>{b.text}</code>
            </pre>
          );
        if (b.kind === "list") {
          const items = b.items.map((t, j) => (
            <li key={j}>
              <InlineText text={t} />
            </li>
          ));
          return b.ordered ? (
            <ol key={i} className="md__list">
              {items}
            </ol>
          ) : (
            <ul key={i} className="md__list">
              {items}
            </ul>
          );
        }
        return (
          <p key={i} className="md__p">
            <InlineText text={b.text} />
          </p>
        );
      })}
    </div>
  );
}
