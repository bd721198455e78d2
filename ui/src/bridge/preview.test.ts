import { describe, expect, it, vi } from "vitest";
import { normaliseMeters, normaliseSpectrum } from "./frames";
import { previewMetersPayload, previewSpectrumPayload } from "./preview";

vi.mock("./backend", () => ({ hasBackend: false, juceLibrary: Promise.resolve(null) }));

const native = await import("./native");

describe("preview without the plug-in", () => {
  it("answers Live with sample replies and changes nothing in the plug-in", async () => {
    await expect(native.liveStatus()).resolves.toMatchObject({ connected: false, status: "disconnected", port: 9878 });
    await expect(native.liveCommand("set_devices_enabled")).resolves.toEqual({ ok: false, rttMs: 0, error: "No plug-in backend in the preview.", result: null });
    await expect(native.liveCommand("get_routing")).resolves.toMatchObject({ ok: true });
    await expect(native.setReference({ peer: "Bass" })).resolves.toBeNull();
    await expect(native.getInfo()).resolves.toBeNull();
    await expect(native.debugDump({})).resolves.toMatchObject({ ok: true, files: ["state.json", "trace.txt"] });
  });

  it("makes frames that pass the page's own normalisation", () => {
    const m = normaliseMeters(previewMetersPayload(1.25));
    expect(m.scope.length).toBe(1024);
    expect(m.wave.length).toBe(2400);
    expect(m.transport).toMatchObject({ playing: true, bpm: 120, sigNum: 4 });
    const s = normaliseSpectrum(previewSpectrumPayload(1.25, true), null)!;
    expect(s.bins).toBe(4097);
    expect(s.avg.length).toBe(4097);
    expect(s.peerTraces).toEqual([]);
  });
});
