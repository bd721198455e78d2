// Recorded-style frames for the browser tests, in the events' own form.

export function floats(values) {
  const buf = Buffer.alloc(values.length * 4);
  values.forEach((v, i) => buf.writeFloatLE(v, i * 4));
  return buf.toString("base64");
}

export function metersPayload(over = {}) {
  return {
    rmsL: 0.2, rmsR: 0.18, peakL: 0.6, peakR: 0.55, corr: 0.7, refActive: false,
    refRms: 0, refPeak: 0, refCorr: 0, matchGain: 1, refLowCorr: 0, refLowSum: 0,
    refLowBandSum: [0, 0, 0], refLowBandLevel: [-100, -100, -100], harshCrest: [0, 0], harshLevel: [-100, -100],
    refSource: "none", refPeer: "", refSnapshot: "", truePeakL: 0.61, truePeakR: 0.56, maxTruePeak: 0.7, clips: 0,
    lufsM: -14, lufsS: -13.5, lufsI: -12.9, lra: 4.2, maxM: -9, maxS: -11,
    scope: floats([0.1, 0.1, -0.2, -0.18]), wave: floats([0.1, 0.1, 0.2, 0.2]), waveRef: "",
    hostMs: 0.8, hostBreakdown: { meters: 0.3, spectrum: 0.4, peers: 0.1 },
    transport: { playing: false, bpm: 120, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 },
    waveMs: 100, waveBeats: 0, waveAnchored: false, waveEnvelope: true,
    ...over,
  };
}

export function spectrumPayload(level = -40, over = {}) {
  const bins = 33;
  return {
    bins, block: 64, sampleRate: 48000,
    avg: floats(Array.from({ length: bins }, (_, k) => level - k * 0.5)),
    ref: "",
    snapshot: { list: [], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "" },
    chroma: new Array(12).fill(1 / 12),
    peers: { peers: [], refPeer: "" },
    key: { capturing: false, progress: 0, valid: false, index: 0, runnerUp: 0, correlation: 0, margin: 0, chroma: [] },
    ...over,
  };
}
