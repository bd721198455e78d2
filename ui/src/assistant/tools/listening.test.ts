// Sections from Live's locators (through the real script in the fake Live), the capture's wait
// and its clean-up, which removes only what the capture made.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FilesApi, SharedFolder } from "../../bridge/files";
import { beatsPerBar, isObj, makeLiveCall, type LiveCall } from "./live";
import { FakeLive } from "../../../test/liveHarness";
import { captureDeadlineMs, captureViaRequest, lateCleanupsDone, readLocators, removeCaptured, songSections } from "./listening";

describe("song sections", () => {
  let fake: FakeLive;
  let live: LiveCall;
  beforeAll(() => {
    fake = new FakeLive("tools");
    live = makeLiveCall(fake.native);
  });
  afterAll(() => fake.close());

  it("locators at 0 and 32 over 64 bars give sections 1-8 and 9-64", async () => {
    await fake.edit({ cue_points: [{ name: "Drop", time: 32 }, { name: "", time: 0 }] });
    const session = (await live("get_session_info")) as Record<string, unknown>;
    const sections = songSections(await readLocators(live), beatsPerBar(session), 1, 64);
    expect(sections).toEqual([
      { name: "section 1", from_bar: 1, to_bar: 8 },
      { name: "Drop", from_bar: 9, to_bar: 64 },
    ]);
    await fake.edit({ cue_points: [] });
  });

  it("in 3/4 the same locators fall on bars 1 and 11", async () => {
    const sections = songSections([{ name: "A", time: 0 }, { name: "B", time: 30 }], beatsPerBar({ signature_numerator: 3, signature_denominator: 4 }), 1, 20);
    expect(sections.map((s) => [s.from_bar, s.to_bar])).toEqual([[1, 10], [11, 20]]);
  });

  it("a script without the locators command means no locators: 8-bar blocks", async () => {
    await fake.edit({ cue_points: [{ name: "Drop", time: 32 }] }, { drop_command: "get_locators" });
    const locators = await readLocators(live);
    expect(locators).toEqual([]);
    expect(songSections(locators, 4, 1, 20).map((s) => s.name)).toEqual(["bars 1-8", "bars 9-16", "bars 17-20"]);
  });
});

describe("capture wait", () => {
  it.each([
    // bars 9 to 12 in 4/4 at 120 BPM: 8 s of music
    [{ fromBar: 9, toBar: 12 }, { tempo: 120, signature_numerator: 4, signature_denominator: 4 }, 60001 + 8000 + 30000],
    // the same bars in 3/4 at 90 BPM: 12 beats, 8 s
    [{ fromBar: 9, toBar: 12 }, { tempo: 90, signature_numerator: 3, signature_denominator: 4 }, 60001 + 8000 + 30000],
    // 7/8 at 140 BPM, one bar: 3.5 beats, 1.5 s
    [{ fromBar: 1, toBar: 1 }, { tempo: 140, signature_numerator: 7, signature_denominator: 8 }, 60001 + 1500 + 30000],
    [{ seconds: 500 }, { tempo: 60 }, 150000],
    [{ seconds: 0.4 }, {}, 32000],
  ])("%j at %j waits %i ms", (request, session, ms) => {
    expect(captureDeadlineMs(request, session)).toBeCloseTo(ms, 6);
  });
});

function memoryFiles(initial: Partial<Record<SharedFolder, Record<string, string>>> = {}) {
  const folders: Record<SharedFolder, Map<string, string>> = {
    live: new Map(Object.entries(initial.live ?? {})),
    snapshots: new Map(Object.entries(initial.snapshots ?? {})),
    requests: new Map(Object.entries(initial.requests ?? {})),
  };
  const api: FilesApi = {
    list: async (f) => [...folders[f].keys()],
    read: async (f, n) => folders[f].get(n) ?? null,
    write: async (f, n, t) => void folders[f].set(n, t),
    remove: async (f, n) => void folders[f].delete(n),
  };
  return { api, folders };
}

describe("capture clean-up", () => {
  const at = Date.parse("2025-03-01T12:00:00.400Z");
  const snap = (name: string, source: string, created: string) => JSON.stringify({ name, source, created, spectrum: "" });

  it("removes only the capture's own snapshot, keeping a user's with a similar name or an older one", async () => {
    const { api, folders } = memoryFiles({
      snapshots: {
        "mine.json": snap("Veltrane contribution: full", "Veltrane: 16 s of what was playing", "2025-03-01T12:00:20Z"),
        "user.json": snap("Veltrane contribution: full mix", "Veltrane: 16 s of what was playing", "2025-03-01T12:00:20Z"),
        "user2.json": snap("Veltrane contribution: full", "10 s of what was playing", "2025-03-01T12:00:20Z"),
        "older.json": snap("Veltrane contribution: full", "Veltrane: 16 s of what was playing", "2025-03-01T11:59:00Z"),
      },
    });
    expect(await removeCaptured(api, "Veltrane contribution: full", "Veltrane: 16 s of what was playing", at)).toBe(1);
    expect([...folders.snapshots.keys()].sort()).toEqual(["older.json", "user.json", "user2.json"]);
  });

  it("a request answered with a failure passes the instance's sentence on and leaves no files", async () => {
    const { api, folders } = memoryFiles();
    const deps = { call: async () => ({}), files: api, uuid: () => "r1", pollMs: 1 };
    const waiting = captureViaRequest(deps, { target: "Bus", name: "x", seconds: 4 }, {}, false);
    await new Promise((r) => setTimeout(r, 5));
    const request = JSON.parse(folders.requests.get("r1.json")!);
    expect(request).toEqual({ id: "r1", target: "Bus", name: "x", seconds: 4 });
    folders.requests.delete("r1.json");
    folders.requests.set("r1.done.json", JSON.stringify({ id: "r1", ok: false, snapshot: "", error: "Live did not play the range within a minute." }));
    await expect(waiting).rejects.toThrow("Kestrine could not capture: Live did not play the range within a minute.");
    expect([...folders.requests.keys()]).toEqual([]);
    expect(isObj(request)).toBe(true);
  });

  // Stopped after an instance claimed the request: its answer and snapshot land later.
  it.each([
    ["a measuring capture", false, true, ["user.json"]],
    ["a capture the producer asked to keep", true, true, ["late.json", "user.json"]],
    ["a request no instance answers", false, false, ["user.json"]],
  ])("%s: after Stop the late answer is taken, and its snapshot unless kept", async (_what, keep, lands, snapshotsLeft) => {
    const clock = { now: at };
    const { api, folders } = memoryFiles({ snapshots: { "user.json": snap("x", "Veltrane: 4 s of what was playing", "2025-03-01T11:00:00Z") } });
    const stop = new AbortController();
    // The 4 s capture ends: the instance saves its snapshot and answers, once.
    let landed = false;
    const land = () => {
      if (!lands || landed || clock.now < at + 4000) return;
      landed = true;
      folders.snapshots.set("late.json", snap("x", "Veltrane: 4 s of what was playing", new Date(clock.now).toISOString()));
      folders.requests.set("r2.done.json", JSON.stringify({ id: "r2", ok: true, snapshot: "x", error: "" }));
    };
    const deps = {
      call: async () => ({}),
      files: api,
      uuid: () => "r2",
      now: () => clock.now,
      sleep: async (ms: number) => {
        clock.now += ms;
        land();
        return true;
      },
      pollMs: 1000,
    };
    const write = api.write;
    api.write = async (f, n, t) => {
      await write(f, n, t);
      // The instance claims the request at once; the Stop comes while it captures.
      if (f === "requests" && n === "r2.json") {
        folders.requests.delete(n);
        stop.abort();
      }
    };
    await expect(captureViaRequest(deps, { target: "Bus", name: "x", seconds: 4 }, {}, keep, stop.signal)).rejects.toThrow("Stopped");
    await lateCleanupsDone();
    // The answer is taken as soon as it is there; with none, the looking ends at the capture's deadline.
    const deadline = at + captureDeadlineMs({ seconds: 4 }, {});
    if (lands) expect(clock.now).toBeLessThan(at + 6000);
    else expect(clock.now).toBeGreaterThanOrEqual(deadline);
    expect(clock.now).toBeLessThan(deadline + 2000);
    // The instance finishes whatever the page does.
    clock.now = Math.max(clock.now, at + 4000);
    land();
    if (lands) expect(folders.requests.has("r2.done.json")).toBe(false);
    expect([...folders.requests.keys()]).toEqual([]);
    expect([...folders.snapshots.keys()].sort()).toEqual(snapshotsLeft);
  });
});
