// Every message the page sends to the native side leaves as pure ASCII JSON: each code unit above
// U+007F becomes a \uXXXX escape (a character outside the BMP as its two surrogate escapes). The
// Linux web view hands the message to the native side as if its UTF-8 bytes were Latin-1, which
// garbles every other character; an escape reads the same on every web view, so where the message
// already arrived intact this changes nothing.

// One escape of JSON text at a time, so an escaped backslash is never read as the start of
// another escape: a surrogate pair, a lone surrogate, or any other escape.
const ESCAPES = /\\u(d[89ab][0-9a-f]{2})\\u(d[c-f][0-9a-f]{2})|\\u(d[89a-f][0-9a-f]{2})|\\u[0-9a-f]{4}|\\[^u]/gi;

/**
 * The JSON text with every non-ASCII code unit written as a \u escape; the same JSON value. Half
 * of a surrogate pair (text cut in the middle of a character) becomes U+FFFD, as a UTF-8 encoder
 * writes it: the native side refuses a message holding one, which would lose the whole call.
 */
export function asciiJson(json: string): string {
  const ascii = json.replace(/[\u0080-\uffff]/g, (unit) => "\\u" + unit.charCodeAt(0).toString(16).padStart(4, "0"));
  return ascii.replace(ESCAPES, (escape, _high, _low, lone) => (lone ? "\\ufffd" : escape));
}

interface MessageChannel {
  postMessage?: (message: unknown) => void;
}

const wrapped = new WeakSet<object>();

/**
 * Makes the channel's postMessage send ASCII only, once: JUCE's library looks the function up on
 * every send, so each native call and relay event passes through here. Text that is not a string
 * goes through as it is.
 */
export function sendAsciiOnly(channel: MessageChannel | undefined): void {
  if (!channel || typeof channel.postMessage !== "function" || wrapped.has(channel)) return;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message: unknown) => post(typeof message === "string" ? asciiJson(message) : message);
  wrapped.add(channel);
}
