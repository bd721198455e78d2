// Where the providers are reached. The defaults are the providers' own addresses; the page's
// storage may name others ({"anthropic": url, "openai": url} under "kestrine.assistant.endpoints"),
// which is how a local stand-in of the providers is used.
import { readStored } from "../bridge/storage";

export const ENDPOINTS_KEY = "kestrine.assistant.endpoints";

export const OPENAI_DEFAULT_BASE = "https://api.openai.com";

export interface ProviderEndpoints {
  /** null: the client library's own default. */
  anthropic: string | null;
  openai: string;
  /** null: the client library's own retry count. */
  anthropicRetries: number | null;
}

function baseUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  try {
    const url = new URL(value);
    if (url.protocol !== "http:" && url.protocol !== "https:") return null;
    return value.replace(/\/+$/, "");
  } catch {
    return null;
  }
}

export function readEndpoints(stored: string | null = readStored(ENDPOINTS_KEY)): ProviderEndpoints {
  let v: Record<string, unknown> = {};
  try {
    const parsed: unknown = stored ? JSON.parse(stored) : {};
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) v = parsed as Record<string, unknown>;
  } catch {
    // An unreadable value leaves the defaults.
  }
  const retries = v.anthropicRetries;
  return {
    anthropic: baseUrl(v.anthropic),
    openai: baseUrl(v.openai) ?? OPENAI_DEFAULT_BASE,
    anthropicRetries: typeof retries === "number" && Number.isInteger(retries) && retries >= 0 ? retries : null,
  };
}
