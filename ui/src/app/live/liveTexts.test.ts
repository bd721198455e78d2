import { describe, expect, it } from "vitest";
import type { FindTrackResult, LinkStatus, TestResult } from "../../bridge/liveRecords";
import { renameOutcome } from "../compare/naming";
import { findNote, installFolder, installNote, installState, pillState, pillText, pillTitle, portFrom, stateLine, testText } from "./liveTexts";

const status = (over: Partial<LinkStatus> = {}): LinkStatus => ({
  connected: false,
  status: "disconnected",
  liveVersion: "",
  remoteVersion: "",
  bundledVersion: "1.4.0",
  installedVersion: "",
  scriptDir: "/home/u/Music/Ableton/User Library/Remote Scripts",
  defaultScriptDir: "/home/u/Music/Ableton/User Library/Remote Scripts",
  lastError: "",
  installed: false,
  port: 9878,
  platform: "macos",
  ...over,
});

describe("Live pill", () => {
  it.each([
    ["no status", null, "off", "Live", "Ableton Live link: set up", "Not set up yet. Three steps, about a minute."],
    ["not installed", status(), "off", "Live", "Ableton Live link: set up", "Not set up yet. Three steps, about a minute."],
    ["installed, Live silent", status({ installed: true }), "waiting", "Live", "Script installed; Live is not answering. Click to test.", "Script installed, Live is not answering on port 9878."],
    ["connected", status({ installed: true, connected: true, liveVersion: "12.1", remoteVersion: "1.4.0" }), "on", "Live 12.1", "Connected to Ableton Live. Click for details.", "Connected to Live 12.1 (script 1.4.0) on port 9878."],
    ["connected, versions unknown", status({ connected: true, port: 9900 }), "on", "Live", "Connected to Ableton Live. Click for details.", "Connected to Live  (script ?) on port 9900."],
    [
      "connected to an older script than the one installed",
      status({ installed: true, installedVersion: "0.11.1", connected: true, liveVersion: "12.1.5", remoteVersion: "0.10.0" }),
      "on",
      "Live 12.1.5",
      "Connected to Ableton Live. Click for details.",
      "Connected to Live 12.1.5 (script 0.10.0) on port 9878. Version 0.11.1 is installed; Live loads it when it restarts.",
    ],
  ])("%s", (_name, s, state, text, title, line) => {
    expect(pillState(s)).toBe(state);
    expect(pillText(s)).toBe(text);
    expect(pillTitle(s)).toBe(title);
    expect(stateLine(s)).toBe(line);
  });
});

describe("install", () => {
  const custom = "/media/live/Remote Scripts";
  it.each([
    ["no status yet", null, "", "Checking…"],
    ["not installed", status(), status().scriptDir, "Not installed."],
    ["the carried version", status({ installed: true, installedVersion: "1.4.0" }), status().scriptDir, "Installed, version 1.4.0."],
    ["an older version", status({ installed: true, installedVersion: "1.2.0" }), status().scriptDir, "Installed version 1.2.0; this build ships 1.4.0. Install again to update."],
    ["a custom folder", status(), custom, "Not installed. Custom folder; if Live's User Library moved, point this at its Remote Scripts folder."],
  ])("%s", (_name, s, folder, line) => {
    expect(installState(s, folder)).toBe(line);
  });

  it("sends the trimmed folder, or nothing for the default one", () => {
    expect(installFolder(`  ${status().scriptDir} `, status())).toBe("");
    expect(installFolder(`  ${custom} `, status())).toBe(custom);
  });

  it.each([
    [null, { ok: false, text: "The plug-in did not answer." }],
    [status({ installOk: true, installedVersion: "1.4.0" }), { ok: true, text: "Installed version 1.4.0. Restart Live, then do step 2." }],
    [
      status({ installOk: true, installed: true, installedVersion: "0.11.1", connected: true, liveVersion: "12.1.5", remoteVersion: "0.10.0" }),
      { ok: true, text: "Installed version 0.11.1. Live is still running script 0.10.0; restart Live to load the new one. It stays switched on." },
    ],
    [
      status({ installOk: true, installed: true, installedVersion: "0.11.1", connected: true, liveVersion: "12.1.5" }),
      { ok: true, text: "Installed version 0.11.1. Live is still running the script it loaded before; restart Live to load the new one. It stays switched on." },
    ],
    [
      status({ installOk: true, installed: true, installedVersion: "0.11.1", connected: true, liveVersion: "12.1.5", remoteVersion: "0.11.1" }),
      { ok: true, text: "Installed version 0.11.1. Live is running it already." },
    ],
    [status({ installOk: false, installError: "The folder must be a full path." }), { ok: false, text: "The folder must be a full path." }],
    [status({ installOk: false }), { ok: false, text: "Install failed." }],
  ])("note after %j", (reply, note) => {
    expect(installNote(reply)).toEqual(note);
  });
});

describe("test and Find my track", () => {
  const track = (name: string) => ({ index: 0, kind: "track", name, colour: "#fff", muted: false, soloed: false, volume: 0, pan: 0, devices: [] });
  const result = (over: Partial<TestResult>): TestResult => ({
    ok: true, rttMs: 3, error: "", liveVersion: "12.1", tempo: 120, sigNum: 4, sigDen: 4, playing: false, tracks: [], returns: [], master: null, ...over,
  });
  it.each([
    ["one track", result({ tracks: [track("Kick")] }), "Live 12.1 answered in 3 ms. 120.0 BPM, 4/4, 1 track, stopped."],
    ["three tracks, playing, no measurable time", result({ rttMs: 0, playing: true, tempo: 97.25, sigNum: 6, sigDen: 8, tracks: ["a", "b", "c"].map(track) }), "Live 12.1 answered in under 1 ms. 97.3 BPM, 6/8, 3 tracks, playing."],
    ["a failure", result({ ok: false, error: "Live did not answer in time." }), "Live did not answer in time."],
  ])("%s", (_name, r, text) => {
    expect(testText(r)).toBe(text);
  });

  const found = (over: Partial<FindTrackResult>): FindTrackResult => ({ ok: true, best: "Bass", confident: true, samples: 40, candidates: [{ name: "Bass", score: 0.91 }], error: "", ...over });
  it.each([
    ["confident", found({}), "This is Bass; named it.", "Bass"],
    ["not confident, two candidates", found({ confident: false, candidates: [{ name: "Bass", score: 0.41 }, { name: "Keys", score: 0.377 }] }), "Not sure. Closest: Bass. Bass 0.41, Keys 0.38.", null],
    ["a failure", found({ ok: false, error: "Already looking." }), "Already looking.", null],
  ])("%s", (_name, r, text, rename) => {
    const { note, rename: named } = findNote(r);
    expect(note.text).toBe(text);
    expect(named).toBe(rename);
  });

  const peers = (self: string) => ({ self: { id: 1, name: self, colour: "#fff" }, peers: [], refPeer: "" });
  it.each([
    ["the rename landed", renameOutcome("Bass", "Kestrine 1", peers("Bass"), null), "This is Bass; named it.", true],
    ["the plug-in did not answer", renameOutcome("Bass", "Kestrine 1", null, null), 'This is Bass. The name stays "Kestrine 1". The plug-in did not answer.', false],
    ["another instance has the name", renameOutcome("Bass", "Kestrine 1", peers("Bass 2"), null), 'This is Bass. Another instance is called "Bass", so this one is "Bass 2".', false],
  ])("Find my track when %s", (_name, renamed, text, ok) => {
    expect(findNote(found({}), renamed).note).toEqual({ ok, text });
  });
});

describe("port field", () => {
  it.each([
    ["9900", 9900],
    [" 1024 ", 1024],
    ["65535", 65535],
    ["80", null],
    ["70000", null],
    ["", null],
    ["98.5", null],
    ["abc", null],
  ])("%s reads %s", (field, port) => {
    expect(portFrom(field)).toBe(port);
  });
});
