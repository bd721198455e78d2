import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CALL_WAIT_MS, LIVE_CALL_WAIT_MS, NO_ANSWER_IN_TIME, NUL_REFUSED } from "./callBounds";

// A stand-in for JUCE's frontend library: each native function answers from this table, where a
// function value is called with the argument and may throw or return a promise.
const replies = new Map<string, unknown>();
const sent: { name: string; args: unknown[] }[] = [];

vi.mock("./backend", () => ({
  hasBackend: true,
  juceLibrary: Promise.resolve({
    getNativeFunction: (name: string) => (...args: unknown[]) => {
      sent.push({ name, args });
      const reply = replies.get(name);
      if (typeof reply === "function") return Promise.resolve().then(() => reply(...args));
      return Promise.resolve(reply);
    },
  }),
}));

const native = await import("./native");

beforeEach(() => {
  replies.clear();
  sent.length = 0;
});

describe("native-function wrappers", () => {
  it("pass one object, or nothing, in the fixed shapes", async () => {
    replies.set("kestrineGetInfo", { version: "0.17.0" });
    await native.getInfo();
    await native.snapshotCapture({ name: "Verse" });
    await native.snapshotCapture({ name: "Loop", loop: true });
    await native.setReference({ peer: "" });
    expect(sent).toEqual([
      { name: "kestrineGetInfo", args: [] },
      { name: "kestrineSnapshotCapture", args: [{ name: "Verse", seconds: 10 }] },
      { name: "kestrineSnapshotCapture", args: [{ name: "Loop", loop: true }] },
      { name: "kestrineSetReference", args: [{ peer: "" }] },
    ]);
  });

  it.each([
    ["a rejected call", () => Promise.reject(new Error("gone"))],
    ["a thrown exception", () => {
      throw new Error("boom");
    }],
    ["a reply that is not an object", () => "text"],
    ["no reply", () => undefined],
  ])("give null for %s instead of throwing", async (_name, reply) => {
    for (const name of ["kestrineGetInfo", "kestrineGetPeers", "kestrineLive", "kestrineSnapshotDelete"]) replies.set(name, reply);
    await expect(native.getInfo()).resolves.toBeNull();
    await expect(native.getPeers()).resolves.toBeNull();
    await expect(native.liveStatus()).resolves.toBeNull();
    await expect(native.snapshotDelete("x")).resolves.toBeNull();
  });

  it("read the editor's bare error reply as the failure it is, never as an empty state", async () => {
    const unavailable = { ok: false, error: "This function is not available in this version of Kestrine." };
    for (const name of ["kestrineGetInfo", "kestrineGetPeers", "kestrineLive", "kestrineSnapshotDelete", "kestrineSimSnapshots", "kestrineDebug"]) {
      replies.set(name, unavailable);
    }
    await expect(native.getInfo()).resolves.toBeNull();
    await expect(native.getPeers()).resolves.toBeNull();
    await expect(native.liveStatus()).resolves.toBeNull();
    await expect(native.snapshotDelete("x")).resolves.toBeNull();
    await expect(native.simSnapshots()).resolves.toEqual([]);
    await expect(native.liveCommand("get_tracks")).resolves.toEqual({ ok: false, rttMs: 0, error: unavailable.error, result: null });
    // Outcomes keep the sentence: a test or a search that could not run says why.
    await expect(native.liveTest()).resolves.toMatchObject({ ok: false, error: unavailable.error });
    await expect(native.liveFindTrack()).resolves.toMatchObject({ ok: false, error: unavailable.error });
    await expect(native.debugDump({})).resolves.toMatchObject({ ok: false, error: unavailable.error });
  });

  it.each([
    [{ ok: false, error: "Gone." }, "Gone."],
    [{ ok: false, error: "" }, ""],
    [{ ok: false, error: "No.", rttMs: 3, result: null }, null],
    [{ ok: true, error: "" }, null],
    [{ ok: false }, null],
    [{ ok: false, error: 7 }, null],
    [[false, "x"], null],
  ])("tell a bare error reply %j from data", (value, error) => {
    expect(native.bareError(value)).toBe(error);
  });

  it("read a capture that answers true as started, with no snapshot state and no error", async () => {
    replies.set("kestrineSnapshotCapture", true);
    await expect(native.snapshotCapture({ name: "A" })).resolves.toEqual({ state: null, refusal: null });
    replies.set("kestrineSnapshotCapture", { capturing: true, name: "A", progress: 0.25 });
    const reply = await native.snapshotCapture({ name: "A" });
    expect(reply.refusal).toBeNull();
    expect(reply.state).toMatchObject({ capturing: true, name: "A", progress: 0.25, list: [] });
  });

  it.each([
    ["the loop refusal", "Live has no loop set.", "Live has no loop set."],
    ["the bridge's error", "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.", "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again."],
    ["a refusal in other scripts", "Live n’a pas de boucle « 循环 » 🎛️", "Live n’a pas de boucle « 循环 » 🎛️"],
    ["an empty text", "  ", "The plug-in did not answer."],
    ["a bare error", { ok: false, error: "This function is not available in this version of Kestrine." }, "This function is not available in this version of Kestrine."],
    ["a rejected call", () => Promise.reject(new Error("Bridge closed")), "Bridge closed"],
  ])("read a capture answered with %s as a refusal to show", async (_name, reply, refusal) => {
    replies.set("kestrineSnapshotCapture", reply);
    await expect(native.snapshotCapture({ name: "A", loop: true })).resolves.toEqual({ state: null, refusal });
  });

  it("turn a thrown dump into ok false with the failure's text", async () => {
    replies.set("kestrineDebug", () => {
      throw new Error("Disk full.");
    });
    await expect(native.debugDump({})).resolves.toEqual({ ok: false, dir: "", files: [], screenshot: false, error: "Disk full." });
  });

  it("keep only the texts of the simulated snapshot names", async () => {
    replies.set("kestrineSimSnapshots", { names: ["Wide mix", 3, null, "Dark mix"] });
    await expect(native.simSnapshots()).resolves.toEqual(["Wide mix", "Dark mix"]);
    replies.set("kestrineSimSnapshots", null);
    await expect(native.simSnapshots()).resolves.toEqual([]);
  });

  it("answer Live commands with ok, rttMs, error and result; only the device commands throw", async () => {
    replies.set("kestrineLive", (arg: { type: string }) =>
      arg.type === "load_device" ? { ok: false, rttMs: 4, error: "" } : { ok: true, rttMs: 4, result: { device_index: 2 } },
    );
    await expect(native.liveCommand("get_tracks")).resolves.toEqual({ ok: true, rttMs: 4, error: "", result: { device_index: 2 } });
    expect(sent.at(-1)).toEqual({ name: "kestrineLive", args: [{ action: "command", type: "get_tracks", params: {} }] });
    await expect(native.loadDevice({ name: "EQ Eight" })).rejects.toThrow("Live did not load the device.");
    replies.set("kestrineLive", { ok: false, error: "No such track." });
    await expect(native.setDeviceParameter({ targetDisplay: "-3 dB" })).rejects.toThrow("No such track.");
    expect(sent.at(-1)!.args[0]).toEqual({ action: "command", type: "set_device_parameter", params: { target_display: "-3 dB" } });
    replies.set("kestrineLive", () => Promise.reject(new Error("lost")));
    await expect(native.liveCommand("get_routing")).resolves.toEqual({ ok: false, rttMs: 0, error: "lost", result: null });
  });
});

describe("what every native call checks", () => {
  it.each([
    ["a plain line", { action: "write", text: "{\"a\": 1}" }, true],
    ["accents, CJK, an emoji and right-to-left text", { action: "write", text: "Café 中文 🎹 שלום مرحبا" }, true],
    ["an escaped NUL as six characters", { text: "\\u0000" }, true],
    ["a NUL in the text", { action: "write", text: "{\"a\":1}\u0000{\"secret\":2}" }, false],
    ["a NUL after non-ASCII text", { text: "Bäss 🎧\u0000" }, false],
    ["a NUL deep in an array", { params: { names: ["ok", ["x\u0000"]] } }, false],
    ["a NUL in a key", { params: { ["k\u0000"]: 1 } }, false],
  ])("send %s only when it holds no NUL", async (_what, arg, sentOut) => {
    replies.set("kestrineFiles", { ok: true });
    const out = await native.call("kestrineFiles", arg);
    expect(sent.length).toBe(sentOut ? 1 : 0);
    expect(out).toEqual(sentOut ? { kind: "reply", value: { ok: true } } : { kind: "failed", error: NUL_REFUSED });
  });

  it("give the wrappers' own failure for text holding a NUL, with nothing sent", async () => {
    await expect(native.liveCommand("set_track_name", { name: "Lead\u0000" })).resolves.toMatchObject({ ok: false, error: NUL_REFUSED });
    expect(sent).toEqual([]);
  });

  describe("a call that is never answered", () => {
    beforeEach(() => {
      vi.useFakeTimers();
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    const never = () => new Promise(() => {});

    it.each([
      ["kestrineGetInfo", undefined, CALL_WAIT_MS],
      ["kestrineFiles", { action: "read", folder: "live", file: "a.json" }, CALL_WAIT_MS],
      ["quorProject", { action: "locate" }, CALL_WAIT_MS],
      ["kestrineLive", { action: "command", type: "get_tracks" }, LIVE_CALL_WAIT_MS],
    ])("%s fails after its bound and not before", async (name, arg, bound) => {
      replies.set(name, never);
      let out: unknown = "pending";
      void native.call(name, arg as Record<string, unknown> | undefined).then((o) => (out = o));
      await vi.advanceTimersByTimeAsync(bound - 1);
      expect(out).toBe("pending");
      await vi.advanceTimersByTimeAsync(1);
      expect(out).toEqual({ kind: "failed", error: NO_ANSWER_IN_TIME });
    });

    it("the wrappers answer a late call as they answer a failed one", async () => {
      for (const name of ["kestrineGetInfo", "kestrineLive"]) replies.set(name, never);
      const info = native.getInfo();
      const status = native.liveStatus();
      await vi.advanceTimersByTimeAsync(LIVE_CALL_WAIT_MS);
      await expect(info).resolves.toBeNull();
      await expect(status).resolves.toBeNull();
    });

    it("the set file dialog waits for the user however long it stays open", async () => {
      let answer: (v: unknown) => void = () => {};
      replies.set("quorProject", () => new Promise((resolve) => (answer = resolve)));
      let out: unknown = "pending";
      void native.call("quorProject", { action: "choose" }).then((o) => (out = o));
      await vi.advanceTimersByTimeAsync(10 * LIVE_CALL_WAIT_MS);
      expect(out).toBe("pending");
      answer({ name: "Song", folder: "/Songs/Café 中文" });
      await vi.advanceTimersByTimeAsync(0);
      expect(out).toEqual({ kind: "reply", value: { name: "Song", folder: "/Songs/Café 中文" } });
    });

    it("an answer within the bound leaves no timer behind", async () => {
      replies.set("kestrineGetInfo", { version: "0.17.0" });
      await expect(native.getInfo()).resolves.toEqual({ version: "0.17.0" });
      expect(vi.getTimerCount()).toBe(0);
    });
  });
});
