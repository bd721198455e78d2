// Provider failures as sentences the chat can show.

const MAX_BODY = 300;

function sentence(text: string): string {
  const t = text.trim();
  return /[.!?]$/.test(t) ? t : `${t}.`;
}

/** Readable text of an error body: its error.message when it is JSON with one, the title or
 * the text of an HTML page, else the text itself; at most 300 characters. */
export function errorBodyText(body: string): string {
  try {
    const parsed = JSON.parse(body) as { error?: { message?: unknown } | string; message?: unknown };
    if (parsed && typeof parsed === "object") {
      const e = parsed.error;
      if (e && typeof e === "object" && typeof e.message === "string" && e.message.trim()) return e.message.trim().slice(0, MAX_BODY);
      if (typeof e === "string" && e.trim()) return e.trim().slice(0, MAX_BODY);
      if (typeof parsed.message === "string" && parsed.message.trim()) return parsed.message.trim().slice(0, MAX_BODY);
    }
  } catch {
    // Not JSON: read it as text.
  }
  if (/<\s*(html|body|head|title|!doctype)/i.test(body)) {
    const title = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(body)?.[1];
    const text = (title ?? body.replace(/<(script|style)[\s\S]*?<\/\1>/gi, " ").replace(/<[^>]*>/g, " "))
      .replace(/&nbsp;/g, " ")
      .replace(/\s+/g, " ")
      .trim();
    return text.slice(0, MAX_BODY);
  }
  return body.replace(/\s+/g, " ").trim().slice(0, MAX_BODY);
}

/** "<Provider> <status>: <message>." */
export function statusSentence(provider: string, status: number, body: string): string {
  const text = errorBodyText(body);
  return `${provider} ${status}: ${sentence(text || "the server gave no reason")}`;
}

/** A failure to reach the provider at all (no answer, refused connection, blocked request). */
export function unreachableSentence(provider: string, detail: string): string {
  const d = detail.trim();
  return sentence(`${provider} could not be reached${d ? ` (${d.replace(/[.!?]+$/, "")})` : ""}`);
}
