import { describe, expect, it } from "vitest";
import { encodeFloats } from "./base64";
import { defaultMetersFrame, normaliseMeters, normalisePeersState, normaliseSnapshotState, normaliseSpectrum, normaliseTransport } from "./frames";

describe("meters frame normalisation", () => {
  it("gives every default for an empty payload", () => {
    const f = defaultMetersFrame();
    expect(f).toMatchObject({
      rmsL: 0, corr: 0, refActive: false, refLowBandSum: [0, 0, 0], refLowBandLevel: [-100, -100, -100],
      harshCrest: [0, 0], harshLevel: [-100, -100], refSource: "none", refPeer: "", matchGain: 1,
      lufsM: -100, lufsS: -100, lufsI: -100, lra: 0, maxM: -100, maxS: -100, waveMs: 100, waveBeats: 0,
      waveAnchored: false, waveEnvelope: false, hostMs: 0, hostBreakdown: { meters: 0, spectrum: 0, peers: 0 },
      transport: { playing: false, bpm: 0, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 },
    });
    expect(f.scope.length).toBe(0);
  });

  it.each([
    ["refLowBandSum of 2 values", { refLowBandSum: [1, 2] }, "refLowBandSum", [0, 0, 0]],
    ["refLowBandSum of 4 values", { refLowBandSum: [1, 2, 3, 4] }, "refLowBandSum", [0, 0, 0]],
    ["refLowBandSum of 3 values", { refLowBandSum: [1, 2, 3] }, "refLowBandSum", [1, 2, 3]],
    ["refLowBandLevel not an array", { refLowBandLevel: "x" }, "refLowBandLevel", [-100, -100, -100]],
    ["harshCrest of 3", { harshCrest: [1, 2, 3] }, "harshCrest", [0, 0]],
    ["harshLevel with a text inside", { harshLevel: [1, "2"] }, "harshLevel", [-100, -100]],
    ["refSource other", { refSource: "other" }, "refSource", "none"],
    ["refSource sidechain", { refSource: "sidechain" }, "refSource", "sidechain"],
    ["refSource as a number", { refSource: 2 }, "refSource", "none"],
    ["refPeer as a number", { refPeer: 5 }, "refPeer", ""],
    ["hostMs as text", { hostMs: "3" }, "hostMs", 0],
    ["waveBeats null", { waveBeats: null }, "waveBeats", 0],
    ["lufsI NaN-like", { lufsI: "NaN" }, "lufsI", -100],
    ["refActive by truthiness", { refActive: 1 }, "refActive", true],
    ["clips kept", { clips: 3 }, "clips", 3],
  ])("%s", (_name, payload, key, expected) => {
    expect(normaliseMeters(payload)[key as keyof ReturnType<typeof normaliseMeters>]).toEqual(expected);
  });

  it.each([
    ["not an object", 7, { sigNum: 4, sigDen: 4, playing: false, bpm: 0 }],
    ["sigNum 0", { sigNum: 0, sigDen: 8 }, { sigNum: 1, sigDen: 8 }],
    ["sigDen negative", { sigNum: 3, sigDen: -4 }, { sigNum: 3, sigDen: 1 }],
    ["non-finite numbers", { bpm: Infinity, ppq: "12", barStart: null }, { bpm: 0, ppq: 0, barStart: 0 }],
    ["playing by truthiness", { playing: "yes", bpm: 120 }, { playing: true, bpm: 120 }],
  ])("transport: %s", (_name, value, expected) => {
    expect(normaliseTransport(value)).toMatchObject(expected);
  });

  it("decodes the arrays and leaves undecodable ones empty", () => {
    const f = normaliseMeters({ scope: encodeFloats([0.5, -0.5]), wave: "***", waveRef: "" });
    expect(Array.from(f.scope)).toEqual([0.5, -0.5]);
    expect(f.wave.length).toBe(0);
    expect(f.waveRef.length).toBe(0);
  });
});

const avg4 = encodeFloats([-10, -20, -30, -40]);
const bands = encodeFloats(new Array(121).fill(-50));

describe("spectrum frame normalisation", () => {
  it("drops a frame whose avg is missing or not Base64", () => {
    expect(normaliseSpectrum({}, null)).toBeNull();
    expect(normaliseSpectrum({ avg: "@@@" }, null)).toBeNull();
    expect(normaliseSpectrum({ avg: 12 }, null)).toBeNull();
  });

  it("defaults bins, block, rate, peak and the keyed objects", () => {
    const f = normaliseSpectrum({ avg: avg4 }, null)!;
    expect(f.bins).toBe(4);
    expect(f.block).toBe(6);
    expect(f.sampleRate).toBe(48000);
    expect(f.peak).toBe(f.avg);
    expect(f.ref).toBeNull();
    expect(f.chroma).toEqual([]);
    expect(f.key).toEqual({ capturing: false, progress: 0, valid: false, index: 0, runnerUp: 0, correlation: 0, margin: 0, chroma: [] });
    expect(f.snapshot).toEqual({ list: [], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "", error: "" });
    expect(f.spaceBlock).toBe(8192);
    expect(f.spaceL).toBeNull();
  });

  it("drops peers without a text name and defaults id and colour", () => {
    const f = normaliseSpectrum({ avg: avg4, peers: { peers: [{ name: "Bass" }, { id: 3 }, { id: 4, name: "Keys", colour: "#4FD1C5" }, null] } }, null)!;
    expect(f.peers).toEqual([
      { id: 0, name: "Bass", colour: "#888888" },
      { id: 4, name: "Keys", colour: "#4FD1C5" },
    ]);
  });

  it("keeps or replaces the peer and snapshot traces by the presence of their keys", () => {
    const first = normaliseSpectrum(
      { avg: avg4, peerTraces: [{ id: 2, name: "Bass", bands }, { id: 3, name: "Bad", bands: "" }], snapshotTraces: [{ name: "Mix", avg: avg4 }] },
      null,
    )!;
    expect(first.peerTraces.map((t) => t.name)).toEqual(["Bass"]);
    expect(first.peerTraces[0].bands.length).toBe(121);
    expect(first.peerTraces[0].bandsL).toBeNull();
    expect(first.snapshotTraces.map((t) => t.name)).toEqual(["Mix"]);

    const kept = normaliseSpectrum({ avg: avg4 }, first)!;
    expect(kept.peerTraces).toBe(first.peerTraces);
    expect(kept.snapshotTraces).toBe(first.snapshotTraces);

    const cleared = normaliseSpectrum({ avg: avg4, peerTraces: [] }, first)!;
    expect(cleared.peerTraces).toEqual([]);
    expect(cleared.snapshotTraces).toBe(first.snapshotTraces);

    const snapCleared = normaliseSpectrum({ avg: avg4, snapshotTraces: [] }, first)!;
    expect(snapCleared.snapshotTraces).toEqual([]);
    expect(snapCleared.peerTraces).toBe(first.peerTraces);
  });

  it("reads snapshot list entries with their defaults and drops nameless ones", () => {
    const s = normaliseSnapshotState({ list: [{ name: "A", lufsI: Infinity, corr: 0.5 }, { created: "x" }], capturing: 1, progress: 0.5 });
    expect(s.list).toEqual([{ name: "A", created: "", lufsI: -100, lufsS: -100, lra: 0, truePeak: 0, corr: 0.5, rms: 0, peak: 0, source: "" }]);
    expect(s.capturing).toBe(true);
    expect(s.progress).toBe(0.5);
  });
});

describe("peers state", () => {
  it("falls back for self and gives nothing for a non-object reply", () => {
    expect(normalisePeersState(true)).toBeNull();
    expect(normalisePeersState([])).toBeNull();
    expect(normalisePeersState({ peers: [{ name: "Drums", id: 2 }], refPeer: "Drums" })).toEqual({
      self: { id: 0, name: "Kestrine", colour: "#888888" },
      peers: [{ id: 2, name: "Drums", colour: "#888888" }],
      refPeer: "Drums",
    });
  });
});
