// Browser preview: without the plug-in the page runs on built-in sample data. Frames are made in
// the events' own form (Base64 arrays and all) so they pass through the same normalisation.
import { encodeFloats } from "./base64";
import type { Obj } from "./read";

const delay = <T>(ms: number, value: T) => new Promise<T>((resolve) => setTimeout(() => resolve(value), ms));

const SAMPLE_RATE = 48000;
const BPM = 120;

/** Meters payload at time t (seconds since the preview started). */
export function previewMetersPayload(t: number): Obj {
  const swell = 0.5 + 0.5 * Math.sin(t * 0.7);
  const rms = 0.12 + 0.1 * swell;
  const scope: number[] = [];
  for (let i = 0; i < 512; i++) {
    const x = (t * SAMPLE_RATE + i) / SAMPLE_RATE;
    const l = 0.5 * Math.sin(2 * Math.PI * 110 * x) + 0.2 * Math.sin(2 * Math.PI * 440 * x + 0.3);
    const r = 0.45 * Math.sin(2 * Math.PI * 110 * x + 0.25) + 0.2 * Math.sin(2 * Math.PI * 660 * x);
    scope.push(l * (0.6 + 0.4 * swell), r * (0.6 + 0.4 * swell));
  }
  // 100 ms window as 600 min/max columns of 8 frames.
  const wave: number[] = [];
  for (let c = 0; c < 600; c++) {
    let minL = 1, minR = 1, maxL = -1, maxR = -1;
    for (let k = 0; k < 8; k++) {
      const x = t - 0.1 + (c * 8 + k) / SAMPLE_RATE;
      const env = 0.6 + 0.4 * Math.abs(Math.sin(x * 8));
      const l = env * (0.5 * Math.sin(2 * Math.PI * 110 * x) + 0.15 * Math.sin(2 * Math.PI * 1320 * x));
      const r = env * (0.45 * Math.sin(2 * Math.PI * 110 * x + 0.25) + 0.15 * Math.sin(2 * Math.PI * 990 * x));
      minL = Math.min(minL, l); maxL = Math.max(maxL, l);
      minR = Math.min(minR, r); maxR = Math.max(maxR, r);
    }
    wave.push(minL, minR, maxL, maxR);
  }
  const ppq = (t * BPM) / 60;
  const barStart = Math.floor(ppq / 4) * 4;
  return {
    rmsL: rms,
    rmsR: rms * 0.92,
    peakL: Math.min(1, rms * 3.2),
    peakR: Math.min(1, rms * 3),
    corr: 0.62 + 0.2 * Math.sin(t * 0.3),
    refActive: false,
    refSource: "none",
    matchGain: 1,
    truePeakL: Math.min(1.05, rms * 3.3),
    truePeakR: Math.min(1.05, rms * 3.1),
    maxTruePeak: 0.82,
    clips: 0,
    lufsM: -14 + 4 * swell,
    lufsS: -13 + 2 * swell,
    lufsI: -12.4,
    lra: 5.2,
    maxM: -8.1,
    maxS: -10.3,
    scope: encodeFloats(scope),
    wave: encodeFloats(wave),
    waveRef: "",
    waveMs: 100,
    waveBeats: 0,
    waveAnchored: false,
    waveEnvelope: true,
    hostMs: 0.4,
    hostBreakdown: { meters: 0.2, spectrum: 0.15, peers: 0 },
    transport: { playing: true, bpm: BPM, ppq, barStart, sigNum: 4, sigDen: 4 },
  };
}

const BLOCK = 8192;

/** Spectrum payload at time t: a pink-ish slope with a few moving peaks. */
export function previewSpectrumPayload(t: number, withTraces: boolean): Obj {
  const bins = BLOCK / 2 + 1;
  const avg = new Float32Array(bins);
  const width = SAMPLE_RATE / BLOCK;
  for (let k = 0; k < bins; k++) {
    const f = Math.max(k * width, 1);
    const octaves = Math.log2(f / 1000);
    let db = -38 - 4.5 * octaves - (f > 14000 ? (f - 14000) / 400 : 0);
    for (const [hz, gain] of [[55, 14], [110, 10], [220, 6], [2500 + 400 * Math.sin(t), 5]] as const) {
      db += gain * Math.exp(-Math.pow(Math.log2(f / hz) * 4, 2));
    }
    avg[k] = Math.max(-140, db + 1.5 * Math.sin(k * 0.37 + t * 3));
  }
  const payload: Obj = {
    bins,
    block: BLOCK,
    sampleRate: SAMPLE_RATE,
    avg: encodeFloats(avg),
    ref: "",
    snapshot: { list: [], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "" },
    chroma: [0.16, 0.02, 0.08, 0.03, 0.14, 0.09, 0.02, 0.15, 0.02, 0.2, 0.03, 0.06],
    peers: { peers: [], refPeer: "" },
    spaceBlock: BLOCK,
    spaceL: encodeFloats(avg),
    spaceR: encodeFloats(avg.map((v, k) => v - 1 + Math.sin(k * 0.01))),
    key: { capturing: false, progress: 0, valid: true, index: 21, runnerUp: 0, correlation: 0.78, margin: 0.12, chroma: [] },
  };
  if (withTraces) {
    payload.peerTraces = [];
    payload.snapshotTraces = [];
  }
  return payload;
}

export const preview = {
  peersState: () => ({ self: { id: 1, name: "Kestrine 1", colour: "#7C9BFF" }, peers: [], refPeer: "" }),
  linkStatus: () =>
    delay(120, {
      connected: false,
      status: "disconnected",
      bundledVersion: "preview",
      installed: false,
      port: 9878,
      platform: "macos",
      lastError: "",
    }),
  testResult: () => delay(300, { ok: false, rttMs: 0, error: NO_LIVE, tracks: [], returns: [], master: null }),
  findTrack: () => delay(300, { ok: false, best: "", confident: false, samples: 0, candidates: [], error: NO_LIVE }),
  experiment: () => delay(200, { phase: "idle", ok: false, error: NO_LIVE }),
  command: (type: string) =>
    delay(150, {
      ok: true,
      rttMs: 3,
      error: "",
      result:
        type === "get_routing"
          ? { tracks: [{ index: 0, kind: "track", name: "Drums", colour: "#FF8A65", muted: false, sends: [], devices: [] }], returns: [], master: null }
          : type === "get_eq_audit"
            ? { tracks: [], returns: [] }
            : type === "get_tracks"
              ? { tracks: [{ index: 0, name: "Drums" }, { index: 1, name: "Bass" }] }
              : type === "get_device_parameters"
                ? []
                : null,
    }).then((r) => (["get_routing", "get_eq_audit", "get_tracks", "get_device_parameters"].includes(type) ? r : null)),
  dump: () =>
    delay(200, {
      ok: true,
      dir: "~/Library/Quorvell/Kestrine/debug/preview",
      files: ["state.json", "trace.txt"],
      screenshot: false,
      error: "",
    }),
};

const NO_LIVE = "Live is not reachable in the browser preview.";

/** Runs the synthetic frames; returns a stop function. */
export function startPreviewFrames(onMeters: (p: Obj) => void, onSpectrum: (p: Obj) => void): () => void {
  const start = performance.now();
  let spectrumCount = 0;
  const meters = setInterval(() => onMeters(previewMetersPayload((performance.now() - start) / 1000)), 33);
  const spectrum = setInterval(() => {
    onSpectrum(previewSpectrumPayload((performance.now() - start) / 1000, spectrumCount++ === 0));
  }, 60);
  return () => {
    clearInterval(meters);
    clearInterval(spectrum);
  };
}
