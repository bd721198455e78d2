import { describe, expect, it } from "vitest";
import { firstCharacters } from "./characters";

// Expected cuts are Python's str slicing, which counts code points.
describe("firstCharacters", () => {
  it.each([
    ["Bass", 24, "Bass"],
    ["a".repeat(30), 24, "a".repeat(24)],
    ["é".repeat(150), 64, "é".repeat(64)],
    ["🥁".repeat(30), 24, "🥁".repeat(24)],
    ["kick 🥁🎛️ bass", 6, "kick 🥁"],
    ["kick 🥁🎛️ bass", 7, "kick 🥁🎛"],
    ["e\u0301te\u0301", 3, "e\u0301t"],
    ["混音ミックス", 3, "混音ミ"],
    ["שלום עולם", 4, "שלום"],
    ["Mischung für Bäss – ✓", 40, "Mischung für Bäss – ✓"],
    ["", 24, ""],
    ["abc", 0, ""],
  ])("%j cut to %i is %j", (text, limit, expected) => {
    expect(firstCharacters(text, limit)).toBe(expected);
  });

  it("never leaves half of a surrogate pair", () => {
    const text = "a🥁".repeat(20);
    for (let limit = 0; limit <= 40; limit++) {
      const cut = firstCharacters(text, limit);
      expect(cut).toBe([...text].slice(0, limit).join(""));
    }
  });
});
