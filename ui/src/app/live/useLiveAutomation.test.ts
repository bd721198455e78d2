// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: string[] = [];
vi.mock("../../bridge/native", () => ({
  liveFindTrack: () => {
    calls.push("findTrack");
    return Promise.resolve({ ok: true, best: "Bass", confident: true, samples: 40, candidates: [], error: "" });
  },
  setName: (name: string) => {
    calls.push(`setName ${name}`);
    return Promise.resolve({ peers: [], refPeer: "", self: { id: 1, name, colour: "#fff" } });
  },
  liveCommand: () => Promise.resolve({ ok: false, rttMs: 0, error: "", result: null }),
}));

const { useAutoFindTrack } = await import("./useLiveAutomation");

beforeEach(() => {
  calls.length = 0;
});

describe("automatic Find my track", () => {
  it("runs once per connection while Live plays and the instance has its default name", async () => {
    const { rerender } = renderHook((p: { connected: boolean; playing: boolean; name: string | null }) => useAutoFindTrack(p.connected, p.playing, p.name, true), {
      initialProps: { connected: true, playing: false, name: "Kestrine 3" },
    });
    expect(calls).toEqual([]); // not while stopped
    rerender({ connected: true, playing: true, name: "Kestrine 3" });
    await act(async () => {});
    expect(calls).toEqual(["findTrack", "setName Bass"]);

    rerender({ connected: true, playing: true, name: "Bass" });
    rerender({ connected: false, playing: true, name: "Bass" });
    rerender({ connected: true, playing: true, name: "Bass" });
    await act(async () => {});
    expect(calls).toEqual(["findTrack", "setName Bass"]); // named now: never again

    calls.length = 0;
    rerender({ connected: false, playing: true, name: "Kestrine" });
    rerender({ connected: true, playing: true, name: "Kestrine" });
    await act(async () => {});
    expect(calls[0]).toBe("findTrack"); // a new connection and an unnamed instance: once more
  });

  it("does nothing without the plug-in backend", async () => {
    renderHook(() => useAutoFindTrack(true, true, null, false));
    await act(async () => {});
    expect(calls).toEqual([]);
  });
});
