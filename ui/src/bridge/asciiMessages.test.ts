import { describe, expect, it } from "vitest";
import { asciiJson, sendAsciiOnly } from "./asciiMessages";

// Expected texts are Python's json.dumps of the same strings (ensure_ascii, its default), an
// independent writer of the same escapes.
const TEXTS: [string, string][] = [
  ["café", String.raw`"caf\u00e9"`],
  ["Mischung für Bäss – ✓", String.raw`"Mischung f\u00fcr B\u00e4ss \u2013 \u2713"`],
  ["混音ミックス", String.raw`"\u6df7\u97f3\u30df\u30c3\u30af\u30b9"`],
  ["kick 🥁 ok", String.raw`"kick \ud83e\udd41 ok"`],
  ["e\u0301te\u0301", String.raw`"e\u0301te\u0301"`],
  ["שלום עולם", String.raw`"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"`],
  ["ÿ\u0080\uffff", String.raw`"\u00ff\u0080\uffff"`],
  ['plain \\\\ "quoted"\n', String.raw`"plain \\\\ \"quoted\"\n"`],
];

describe("asciiJson", () => {
  it.each(TEXTS)("%j is sent as %s", (text, expected) => {
    expect(asciiJson(JSON.stringify(text))).toBe(expected);
  });

  it("keeps the value of a whole message and leaves nothing above ASCII", () => {
    const message = {
      eventId: "__juce__invoke",
      payload: { name: "quorChat", params: [{ action: "set", text: TEXTS.map(([t]) => t).join(" | "), names: ["Bäss", "🎛️"] }], resultId: 7 },
    };
    const sent = asciiJson(JSON.stringify(message));
    expect([...sent].every((c) => c.charCodeAt(0) < 128)).toBe(true);
    expect(JSON.parse(sent)).toEqual(message);
  });
});

// Half of a surrogate pair reads as U+FFFD, as the platform's own UTF-8 encoder writes it; text
// that only looks like an escape (after an escaped backslash) is left alone.
describe("asciiJson with text cut inside a character", () => {
  const utf8RoundTrip = (s: string) => new TextDecoder().decode(new TextEncoder().encode(s));
  it.each([
    ["kick \ud83e", "a high half at the end"],
    ["\udd41 kick", "a low half at the start"],
    ["a\ud83eb\udd41c", "two halves apart"],
    ["\udd41\ud83e", "two halves the wrong way round"],
    ["🥁\ud83e🥁", "a half between whole characters"],
    ["\\ud83e and \\\\ud83e", "escaped backslashes before u"],
    ["\\\ud83e", "an escaped backslash, then a half"],
    ["Bäss 🥁 – ✓", "nothing cut"],
  ])("%j (%s)", (text) => {
    const sent = asciiJson(JSON.stringify({ text }));
    expect([...sent].every((c) => c.charCodeAt(0) < 128)).toBe(true);
    expect(JSON.parse(sent)).toEqual({ text: utf8RoundTrip(text) });
  });
});

describe("sendAsciiOnly", () => {
  it("wraps the channel once, passing ASCII text and anything that is not text", () => {
    const received: unknown[] = [];
    const channel = { postMessage: (m: unknown) => void received.push(m) };
    sendAsciiOnly(channel);
    sendAsciiOnly(channel);
    channel.postMessage(JSON.stringify({ name: "Bäss 🥁" }));
    channel.postMessage(42);
    expect(received).toEqual([String.raw`{"name":"B\u00e4ss \ud83e\udd41"}`, 42]);
  });

  it("leaves a missing channel alone", () => {
    expect(() => sendAsciiOnly(undefined)).not.toThrow();
    expect(() => sendAsciiOnly({})).not.toThrow();
  });
});
