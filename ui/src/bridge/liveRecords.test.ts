import { describe, expect, it } from "vitest";
import { normaliseEqAudit, normaliseLinkStatus, normaliseRouting, normaliseTestResult } from "./liveRecords";
import { normalizeSetLocation } from "./project";

describe("Live link records", () => {
  it("link status defaults, with anything but macos reading windows", () => {
    expect(normaliseLinkStatus({ platform: "linux" })).toMatchObject({ connected: false, status: "disconnected", port: 9878, platform: "windows", installed: false });
    expect(normaliseLinkStatus({ platform: "macos", installOk: false, installError: "No folder." })).toMatchObject({ platform: "macos", installOk: false, installError: "No folder." });
    expect(normaliseLinkStatus("x")).toBeNull();
  });

  it("test result reads the session, else the hello object, and the tracks with their devices", () => {
    const r = normaliseTestResult({
      ok: true,
      hello: { live_version: "12.1" },
      session: { tempo: 124, is_playing: 1, signature_numerator: 3 },
      tracks: [{ name: "Bass", devices: [{ name: "Kestrine", class_name: "PluginDevice", active: false, kestrine: true }, { name: "EQ", class_name: "Eq8" }] }],
      master: null,
    })!;
    expect(r).toMatchObject({ ok: true, liveVersion: "12.1", tempo: 124, sigNum: 3, sigDen: 4, playing: true, master: null });
    expect(r.tracks[0]).toMatchObject({ kind: "track", colour: "#888888", name: "Bass" });
    expect(r.tracks[0].devices).toEqual([
      { index: 0, name: "Kestrine", className: "PluginDevice", active: false, kestrine: true },
      { index: 0, name: "EQ", className: "Eq8", active: true, kestrine: false },
    ]);
  });

  it("test result reads the editor's whole track listing under tracks, as the flat form", () => {
    const listing = {
      tracks: [{ index: 0, name: "Kick" }, { index: 1, name: "Bass" }],
      returns: [{ index: 0, kind: "return", name: "A-Reverb" }],
      master: { index: 0, kind: "master", name: "Master" },
    };
    const nested = normaliseTestResult({ ok: true, rttMs: 2, session: { live_version: "12.1" }, tracks: listing })!;
    const flat = normaliseTestResult({ ok: true, rttMs: 2, session: { live_version: "12.1" }, ...listing })!;
    for (const r of [nested, flat]) {
      expect(r.tracks.map((t) => t.name)).toEqual(["Kick", "Bass"]);
      expect(r.returns.map((t) => [t.kind, t.name])).toEqual([["return", "A-Reverb"]]);
      expect(r.master).toMatchObject({ kind: "master", name: "Master" });
    }
  });

  it("routing and EQ audit take their defaults", () => {
    const routing = normaliseRouting({ tracks: [{ name: "Vox", devices: [{ name: "Verb", className: "Reverb", kind: "reverb" }, { name: "X", kind: "chorus" }] }] })!;
    expect(routing.tracks[0]).toMatchObject({ kind: "track", colour: "#888", sends: [] });
    expect(routing.tracks[0].devices.map((d) => d.kind)).toEqual(["reverb", ""]);
    const audit = normaliseEqAudit({ returns: [{ kind: "return", eqs: [{ name: "EQ Eight", bands: [{ band: 1, on: 1, hz: 120 }] }] }] })!;
    expect(audit.returns[0].eqs[0]).toEqual({ index: 0, name: "EQ Eight", active: true, bands: [{ band: 1, on: true, type: "", hz: 120, gain: 0 }] });
  });

  it("set location takes its defaults", () => {
    expect(normalizeSetLocation(null)).toBeNull();
    expect(normalizeSetLocation({ name: "Song", unsaved: 1 })).toEqual({ name: "Song", project: "", als: "", folder: "", how: "unknown", unsaved: true });
  });
});
