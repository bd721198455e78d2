import { describe, expect, it } from "vitest";
import type { ProjectRead } from "../../bridge/project";
import type { SetLocation } from "../../bridge/project";
import { NUL_REFUSED } from "../../bridge/callBounds";
import { saveNotes } from "./notesSave";
import { sectionOnOpening } from "../../kit/settingsOpen";
import { folderFact, liveStatusText, NOTES_TEXTS, RELEASES, runningText } from "./settingsTexts";

const location = (over: Partial<SetLocation> = {}): SetLocation => ({
  name: "Night Drive", project: "", als: "", folder: "", how: "unknown", unsaved: false, ...over,
});

describe("settings texts", () => {
  it.each([
    [null, "Not connected"],
    [{ connected: false, installed: true, liveVersion: "", port: 9878 }, "Script installed; Live isn't answering"],
    [{ connected: true, installed: true, liveVersion: "12.1", port: 9900 }, "Connected to Live 12.1 on port 9900"],
  ])("Live status %j", (status, text) => {
    expect(liveStatusText(status as never)).toBe(text);
  });

  // The editor's "format" is JUCE's name of the wrapper this build runs as.
  it.each([
    [true, "Standalone", "As a standalone program"],
    [true, "VST3", "As a plug-in (VST3)"],
    [true, "AudioUnit", "As a plug-in (AudioUnit)"],
    [true, "Undefined", "—"],
    [true, undefined, "—"],
    [false, "Standalone", "Browser preview (sample data)"],
  ])("About: running with a backend %s and the format %s", (backend, format, text) => {
    expect(runningText(backend, format)).toBe(text);
  });

  it.each([
    [null, "Works inside the plug-in, in Live.", true],
    [location({ unsaved: true, how: "unknown", name: "" }), "This set hasn't been saved yet. Save it in Live and its folder is found.", true],
    [location({ folder: "/m/Night Drive Project", how: "log" }), "/m/Night Drive Project (found from Live's log)", false],
    [location({ folder: "/m/A", how: "chosen" }), "/m/A (found as you chose it)", false],
    [location(), "Couldn't find where “Night Drive” is saved. Choose its .als once and it is remembered with the set.", true],
    [location({ name: "" }), "Couldn't find where this set is saved. Choose its .als once and it is remembered with the set.", true],
  ])("folder fact for %j", (loc, text, warn) => {
    expect(folderFact(loc)).toEqual({ text, warn });
  });

  it("opens at the section asked for, else the one shown last", () => {
    expect(sectionOnOpening("assistant", "about")).toBe("assistant");
    expect(sectionOnOpening(true, "about")).toBe("about");
  });

  it("lists the releases newest first, each with one to seven sentences", () => {
    const key = (v: string) => v.split(".").map((n) => n.padStart(3, "0")).join(".");
    const versions = RELEASES.map((r) => key(r.version));
    expect(versions).toEqual([...versions].sort().reverse());
    expect(RELEASES[0].version).toBe("0.17.0");
    for (const r of RELEASES) {
      expect(r.notes.length).toBeGreaterThanOrEqual(1);
      expect(r.notes.length).toBeLessThanOrEqual(7);
      for (const n of r.notes) expect(n).toMatch(/^[A-Z].*\.$/);
    }
  });
});

describe("saving shared notes", () => {
  // A notes file other instances also write, and the writes this editor made.
  function file(initial: string | null, readFails = false) {
    const state = { text: initial, writes: [] as string[] };
    const read = async (): Promise<ProjectRead> => (readFails ? { ok: false, error: "The file went away." } : { ok: true, text: state.text });
    const write = async (t: string) => {
      state.writes.push(t);
      state.text = t.replace(/\n/g, "\r\n"); // the native side writes CR LF
      return true;
    };
    return { state, read, write };
  }

  it("writes when the file is still what was loaded, line ends aside", async () => {
    const f = file("mix is muddy\r\nbass first");
    expect(await saveNotes("mix is muddy\nbass first", "new text", f.read, f.write)).toEqual({ kind: "saved" });
    expect(f.state.writes).toEqual(["new text"]);
    // A second save after the first finds its own write and goes ahead.
    expect(await saveNotes("new text", "newer\ntext", f.read, f.write)).toEqual({ kind: "saved" });
  });

  it("writes a first note into a file that does not exist yet", async () => {
    const f = file(null);
    expect(await saveNotes("", "first", f.read, f.write)).toEqual({ kind: "saved" });
  });

  it("refuses, writing nothing, when another instance changed the file since it was loaded", async () => {
    const f = file("theirs\r\nedited");
    const outcome = await saveNotes("mine as loaded", "my edit", f.read, f.write);
    expect(outcome).toEqual({ kind: "changed", message: NOTES_TEXTS.changedElsewhere, theirs: "theirs\nedited" });
    expect(f.state.writes).toEqual([]);
  });

  it("refuses when a file loaded as missing was created meanwhile", async () => {
    const f = file("someone wrote this");
    expect((await saveNotes("", "mine", f.read, f.write)).kind).toBe("changed");
    expect(f.state.writes).toEqual([]);
  });

  it("refuses when the file cannot be read again", async () => {
    const f = file("x", true);
    expect(await saveNotes("x", "y", f.read, f.write)).toEqual({ kind: "failed", message: `${NOTES_TEXTS.rereadFailed} The file went away.` });
    expect(f.state.writes).toEqual([]);
  });

  it.each([
    ["a NUL alone", "\u0000"],
    ["a NUL inside non-ASCII notes", "Café 中文 🎹\u0000שלום"],
  ])("refuses notes holding %s with its own sentence, reading and writing nothing", async (_what, text) => {
    const f = file("x");
    let reads = 0;
    const read = () => {
      reads++;
      return f.read();
    };
    expect(await saveNotes("x", text, read, f.write)).toEqual({ kind: "failed", message: NUL_REFUSED });
    expect(reads).toBe(0);
    expect(f.state.writes).toEqual([]);
  });

  it("says so when the write fails", async () => {
    const f = file("x");
    expect(await saveNotes("x", "y", f.read, async () => false)).toEqual({ kind: "failed", message: NOTES_TEXTS.notSaved });
  });

  it.each([
    ["a refusal with its reason", { ok: false as const, error: "Not written: Kestrine now works on the set \"夜の歌 🎵\", not the one this was read from, so nothing in that set's folder was changed." }, "Not written: Kestrine now works on the set \"夜の歌 🎵\", not the one this was read from, so nothing in that set's folder was changed."],
    ["a refusal without one", { ok: false as const, error: "" }, NOTES_TEXTS.notSaved],
  ])("says the native side's reason for %s", async (_what, reply, message) => {
    const f = file("x");
    expect(await saveNotes("x", "y", f.read, async () => reply)).toEqual({ kind: "failed", message });
  });
});
