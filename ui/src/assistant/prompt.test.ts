import { describe, expect, it } from "vitest";
import { contextLine, liveStateText, notesText, systemPrompt, turnContext } from "./prompt";

describe("the turn's context", () => {
  it.each([
    [{ connected: false, scriptVersion: "", liveVersion: "", playing: false }, "Not connected: set up the link in Settings → Live, or the assistant can only listen."],
    [{ connected: true, scriptVersion: "0.9.12", liveVersion: "12.1", playing: true }, "Connected, but the Remote Script is 0.9.12: install it again (Settings → Live) for the mix moves."],
    // Compared number by number, not as text: 0.11.0 is not below 0.9.
    [{ connected: true, scriptVersion: "0.11.0", liveVersion: "12.1", playing: true }, "Connected to Live 12.1 · playing"],
    [{ connected: true, scriptVersion: "1.0", liveVersion: "11.3", playing: false }, "Connected to Live 11.3 · stopped"],
  ])("Live state %#", (state, text) => expect(liveStateText(state)).toBe(text));

  it("names this instance and its peers, and adds the notes after a blank line", () => {
    expect(contextLine("", ["", "Bass"], "X")).toBe('This Kestrine instance is called "Kestrine". Kestrine instances in this Live set right now: Bass. Live: X');
    expect(contextLine("", [], "X")).toContain("right now: none.");
    const notes = notesText("  Keep it warm. ", "\n", "Song");
    expect(notes).toBe("The producer's standing notes (for every project):\nKeep it warm.");
    expect(notesText(null, " Vocal is the hero ", "Song")).toBe("Notes for this project (Song):\nVocal is the hero");
    expect(turnContext("L", notes)).toBe(`L\n\n${notes}`);
    expect(turnContext("L", "")).toBe("L");
    expect(systemPrompt("CTX").startsWith("You are the Kestrine Assistant, the mix engineer inside Kestrine")).toBe(true);
    expect(systemPrompt("CTX").endsWith("\nCTX")).toBe(true);
  });
});
