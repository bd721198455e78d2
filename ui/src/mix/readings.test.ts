import { describe, expect, it } from "vitest";
import type { FilesApi, SharedFolder } from "../bridge/files";
import { findSnapshot, liveReadings, readFolderJson, snapshotFiles } from "./readings";

/** A files API over an in-memory folder table; a folder set to an Error fails to list. */
function fakeFiles(folders: Partial<Record<SharedFolder, Record<string, string> | Error>>): FilesApi {
  const folder = (name: SharedFolder) => {
    const f = folders[name];
    if (f instanceof Error) throw f;
    return f ?? {};
  };
  return {
    list: async (name) => Object.keys(folder(name)),
    read: async (name, file) => {
      const text = folder(name)[file];
      if (text === "<unreadable>") throw new Error("Could not read");
      return text ?? null;
    },
    write: async () => {},
    remove: async () => {},
  };
}

const NOW = 1_700_000_000_000;

describe("reading the shared folders", () => {
  it("keeps readings written less than 5000 ms ago", async () => {
    const live = {
      "a.json": JSON.stringify({ instance: "Fresh", updated: NOW - 4999 }),
      "b.json": JSON.stringify({ instance: "Stale", updated: NOW - 5000 }),
      "c.json": JSON.stringify({ instance: "No time" }),
      "d.json": "{half",
      "e.json": "<unreadable>",
      "f.json": "[1, 2]",
      "r1.done.json": JSON.stringify({ instance: "Answer", updated: NOW }),
    };
    const found = await liveReadings(fakeFiles({ live }), () => NOW);
    expect(found.map((r) => r.instance)).toEqual(["Fresh"]);
  });

  it("reports a folder it cannot list instead of reading it as empty", async () => {
    const api = fakeFiles({ live: new Error("Could not list the Kestrine folder live.") });
    await expect(liveReadings(api, () => NOW)).rejects.toThrow("Could not list the Kestrine folder live.");
    await expect(readFolderJson("live", api)).rejects.toThrow();
  });

  it("finds snapshots by whole name first, then by part of it", async () => {
    const snapshots = {
      "Verse 2.json": JSON.stringify({ name: "Verse 2", spectrum: "AAAA" }),
      "Verse.json": JSON.stringify({ name: "Verse", spectrum: "AAAA" }),
      "broken.json": JSON.stringify({ name: "No spectrum" }),
    };
    const api = fakeFiles({ snapshots });
    expect((await snapshotFiles(api)).map((s) => s.name)).toEqual(["Verse 2", "Verse"]);
    expect((await findSnapshot("verse", api)).name).toBe("Verse");
    expect((await findSnapshot("2", api)).name).toBe("Verse 2");
    await expect(findSnapshot("Chorus", api)).rejects.toThrow("No Kestrine snapshot called Chorus (have: Verse 2, Verse)");
    await expect(findSnapshot("Chorus", fakeFiles({}))).rejects.toThrow("No Kestrine snapshot called Chorus (have: none)");
  });
});
