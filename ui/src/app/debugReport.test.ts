import { describe, expect, it } from "vitest";
import { debugNoteFor, debugPageState, isDebugShortcut } from "./debugReport";
import { initialDisplayState } from "../kit/displayState";

const key = (over: Partial<KeyboardEvent>) => ({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, code: "KeyD", key: "D", ...over });

describe("debug shortcut", () => {
  it.each([
    ["Ctrl+Shift+D", key({ ctrlKey: true, shiftKey: true }), true],
    ["Cmd+Shift+D", key({ metaKey: true, shiftKey: true }), true],
    ["Ctrl+D without Shift", key({ ctrlKey: true }), false],
    ["Shift+D alone", key({ shiftKey: true }), false],
    ["Ctrl+Shift+Alt+D", key({ ctrlKey: true, shiftKey: true, altKey: true }), false],
    ["Ctrl+Shift+E", key({ ctrlKey: true, shiftKey: true, code: "KeyE", key: "E" }), false],
  ])("%s", (_n, e, expected) => {
    expect(isDebugShortcut(e)).toBe(expected);
  });
});

describe("debug report", () => {
  it("sends the page state with its keys", () => {
    const state = debugPageState({ display: initialDisplayState(), cardFocus: null, scenarioName: "Too hot", theme: "gunmetal", liveConnected: false, selfIsBus: false });
    expect(Object.keys(state)).toEqual([
      "view", "timeBase", "trigger", "beatGate", "hold", "focus", "displayFocus", "showWave", "showSpectrum", "showSpace",
      "showStage", "showPeers", "showCrowd", "showRef", "hiddenPeers", "overlaySnaps", "specRange", "spaceRange", "scenario",
      "theme", "liveConnected", "selfIsBus", "render",
    ]);
    expect(state.render).toMatchObject({ drawn: { wave: expect.any(Number), spectrum: expect.any(Number), goniometer: expect.any(Number) }, late: 0 });
    expect(state).toMatchObject({ view: "lr", timeBase: "100ms", beatGate: 0, scenario: "Too hot", specRange: [20, 20000] });
  });

  it.each([
    [{ ok: true, dir: "/d", files: ["state.json", "trace.txt"], screenshot: false, error: "" }, { dir: "/d", text: "Saved state.json, trace.txt (no screenshot on this platform)" }],
    [{ ok: true, dir: "/d", files: ["state.json"], screenshot: true, error: "" }, { dir: "/d", text: "Saved state.json" }],
    [{ ok: false, dir: "", files: [], screenshot: false, error: "Could not create /x: denied" }, { dir: "", text: "Could not create /x: denied" }],
    [null, { dir: "", text: "Could not save" }],
  ])("note for %j", (reply, note) => {
    expect(debugNoteFor(reply)).toEqual(note);
  });
});
