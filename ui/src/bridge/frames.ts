// Typed frames of the two native events, with every field defaulted.
import { decodeFloats } from "./base64";
import { bool, fixedNumbers, isObject, num, numbers, text, type Obj } from "./read";

export type RefSource = "none" | "peer" | "sidechain" | "snapshot";

export interface Transport {
  playing: boolean;
  bpm: number;
  ppq: number;
  barStart: number;
  sigNum: number;
  sigDen: number;
}

export interface HostBreakdown {
  meters: number;
  spectrum: number;
  peers: number;
}

export interface MetersFrame {
  rmsL: number;
  rmsR: number;
  peakL: number;
  peakR: number;
  corr: number;
  refActive: boolean;
  refRms: number;
  refPeak: number;
  refCorr: number;
  refLowCorr: number;
  refLowSum: number;
  refLowBandSum: number[];
  refLowBandLevel: number[];
  harshCrest: number[];
  harshLevel: number[];
  refSource: RefSource;
  refPeer: string;
  refSnapshot: string;
  matchGain: number;
  truePeakL: number;
  truePeakR: number;
  maxTruePeak: number;
  clips: number;
  lufsM: number;
  lufsS: number;
  lufsI: number;
  lra: number;
  maxM: number;
  maxS: number;
  scope: Float32Array;
  wave: Float32Array;
  waveRef: Float32Array;
  waveMs: number;
  waveBeats: number;
  waveAnchored: boolean;
  waveEnvelope: boolean;
  hostMs: number;
  hostBreakdown: HostBreakdown;
  transport: Transport;
}

export const defaultTransport: Transport = { playing: false, bpm: 0, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 };

export function defaultMetersFrame(): MetersFrame {
  return normaliseMeters({});
}

const REF_SOURCES: RefSource[] = ["peer", "sidechain", "snapshot"];

export function normaliseTransport(value: unknown): Transport {
  if (!isObject(value)) return { ...defaultTransport };
  return {
    playing: bool(value.playing),
    bpm: num(value.bpm, 0),
    ppq: num(value.ppq, 0),
    barStart: num(value.barStart, 0),
    sigNum: Math.max(1, Math.floor(num(value.sigNum, 4))),
    sigDen: Math.max(1, Math.floor(num(value.sigDen, 4))),
  };
}

function floatsOrEmpty(value: unknown): Float32Array {
  return decodeFloats(value) ?? new Float32Array(0);
}

export function normaliseMeters(p: Obj): MetersFrame {
  const hb = isObject(p.hostBreakdown) ? p.hostBreakdown : {};
  const source = text(p.refSource, "none");
  return {
    rmsL: num(p.rmsL, 0),
    rmsR: num(p.rmsR, 0),
    peakL: num(p.peakL, 0),
    peakR: num(p.peakR, 0),
    corr: num(p.corr, 0),
    refActive: bool(p.refActive),
    refRms: num(p.refRms, 0),
    refPeak: num(p.refPeak, 0),
    refCorr: num(p.refCorr, 0),
    refLowCorr: num(p.refLowCorr, 0),
    refLowSum: num(p.refLowSum, 0),
    refLowBandSum: fixedNumbers(p.refLowBandSum, 3, [0, 0, 0]),
    refLowBandLevel: fixedNumbers(p.refLowBandLevel, 3, [-100, -100, -100]),
    harshCrest: fixedNumbers(p.harshCrest, 2, [0, 0]),
    harshLevel: fixedNumbers(p.harshLevel, 2, [-100, -100]),
    refSource: (REF_SOURCES as string[]).includes(source) ? (source as RefSource) : "none",
    refPeer: text(p.refPeer, ""),
    refSnapshot: text(p.refSnapshot, ""),
    matchGain: num(p.matchGain, 1),
    truePeakL: num(p.truePeakL, 0),
    truePeakR: num(p.truePeakR, 0),
    maxTruePeak: num(p.maxTruePeak, 0),
    clips: num(p.clips, 0),
    lufsM: num(p.lufsM, -100),
    lufsS: num(p.lufsS, -100),
    lufsI: num(p.lufsI, -100),
    lra: num(p.lra, 0),
    maxM: num(p.maxM, -100),
    maxS: num(p.maxS, -100),
    scope: floatsOrEmpty(p.scope),
    wave: floatsOrEmpty(p.wave),
    waveRef: floatsOrEmpty(p.waveRef),
    waveMs: num(p.waveMs, 100),
    waveBeats: num(p.waveBeats, 0),
    waveAnchored: bool(p.waveAnchored),
    waveEnvelope: bool(p.waveEnvelope),
    hostMs: num(p.hostMs, 0),
    hostBreakdown: { meters: num(hb.meters, 0), spectrum: num(hb.spectrum, 0), peers: num(hb.peers, 0) },
    transport: normaliseTransport(p.transport),
  };
}

// ---------------------------------------------------------------------------------------------
// Spectrum frame

export interface KeyState {
  capturing: boolean;
  progress: number;
  valid: boolean;
  index: number;
  runnerUp: number;
  correlation: number;
  margin: number;
  chroma: number[];
}

export interface Peer {
  id: number;
  name: string;
  colour: string;
}

export interface SnapshotEntry {
  name: string;
  created: string;
  lufsI: number;
  lufsS: number;
  lra: number;
  truePeak: number;
  corr: number;
  rms: number;
  peak: number;
  source: string;
}

export interface SnapshotState {
  list: SnapshotEntry[];
  active: string;
  wanted: string;
  capturing: boolean;
  name: string;
  progress: number;
  waiting: boolean;
  source: string;
  /** Why the last capture failed, "" when it did not. */
  error: string;
}

export interface PeerTrace {
  id: number;
  name: string;
  colour: string;
  bands: Float32Array;
  bandsL: Float32Array | null;
  bandsR: Float32Array | null;
}

export interface SnapshotTrace {
  name: string;
  avg: Float32Array;
  bandsL: Float32Array | null;
  bandsR: Float32Array | null;
}

export interface SpectrumFrame {
  bins: number;
  block: number;
  sampleRate: number;
  avg: Float32Array;
  peak: Float32Array;
  ref: Float32Array | null;
  chroma: number[];
  key: KeyState;
  peers: Peer[];
  /** Whether this event, or one before it, carried the peer list: from then on it is the truth. */
  peersCarried: boolean;
  snapshot: SnapshotState;
  peerTraces: PeerTrace[];
  snapshotTraces: SnapshotTrace[];
  spaceBlock: number;
  spaceL: Float32Array | null;
  spaceR: Float32Array | null;
  spaceRefL: Float32Array | null;
  spaceRefR: Float32Array | null;
}

export const DEFAULT_COLOUR = "#888888";

export function normaliseKey(value: unknown): KeyState {
  const k = isObject(value) ? value : {};
  return {
    capturing: bool(k.capturing),
    progress: Math.min(1, Math.max(0, num(k.progress, 0))),
    valid: bool(k.valid),
    index: num(k.index, 0),
    runnerUp: num(k.runnerUp, 0),
    correlation: num(k.correlation, 0),
    margin: num(k.margin, 0),
    chroma: numbers(k.chroma),
  };
}

export function normalisePeer(value: unknown): Peer | null {
  if (!isObject(value) || typeof value.name !== "string") return null;
  return { id: num(value.id, 0), name: value.name, colour: text(value.colour, DEFAULT_COLOUR) };
}

export function normalisePeerList(value: unknown): Peer[] {
  if (!Array.isArray(value)) return [];
  return value.map(normalisePeer).filter((p): p is Peer => p !== null);
}

function normaliseSnapshotEntry(value: unknown): SnapshotEntry | null {
  if (!isObject(value) || typeof value.name !== "string") return null;
  return {
    name: value.name,
    created: text(value.created, ""),
    lufsI: num(value.lufsI, -100),
    lufsS: num(value.lufsS, -100),
    lra: num(value.lra, 0),
    truePeak: num(value.truePeak, 0),
    corr: num(value.corr, 0),
    rms: num(value.rms, 0),
    peak: num(value.peak, 0),
    source: text(value.source, ""),
  };
}

export function normaliseSnapshotState(value: unknown): SnapshotState {
  const s = isObject(value) ? value : {};
  const list = Array.isArray(s.list) ? s.list : [];
  return {
    list: list.map(normaliseSnapshotEntry).filter((e): e is SnapshotEntry => e !== null),
    active: text(s.active, ""),
    wanted: text(s.wanted, ""),
    capturing: bool(s.capturing),
    name: text(s.name, ""),
    progress: num(s.progress, 0),
    waiting: bool(s.waiting),
    source: text(s.source, ""),
    error: text(s.error, ""),
  };
}

function normalisePeerTrace(value: unknown): PeerTrace | null {
  if (!isObject(value)) return null;
  const bands = decodeFloats(value.bands);
  if (!bands) return null;
  return {
    id: num(value.id, 0),
    name: text(value.name, ""),
    colour: text(value.colour, DEFAULT_COLOUR),
    bands,
    bandsL: decodeFloats(value.bandsL),
    bandsR: decodeFloats(value.bandsR),
  };
}

function normaliseSnapshotTrace(value: unknown): SnapshotTrace | null {
  if (!isObject(value)) return null;
  const avg = decodeFloats(value.avg);
  if (!avg) return null;
  return { name: text(value.name, ""), avg, bandsL: decodeFloats(value.bandsL), bandsR: decodeFloats(value.bandsR) };
}

function list<T>(value: unknown, one: (v: unknown) => T | null): T[] {
  return Array.isArray(value) ? value.map(one).filter((v): v is T => v !== null) : [];
}

/** Lists kept from the last event that carried them. */
export interface RetainedTraces {
  peerTraces: PeerTrace[];
  snapshotTraces: SnapshotTrace[];
  peers?: Peer[];
  peersCarried?: boolean;
}

/**
 * Returns null when `avg` is missing or undecodable: such a frame is dropped whole.
 * `previous` supplies the trace and peer lists for an event that does not carry them.
 */
export function normaliseSpectrum(p: Obj, previous: RetainedTraces | null): SpectrumFrame | null {
  const avg = decodeFloats(p.avg);
  if (!avg) return null;
  const peersObject = isObject(p.peers) ? p.peers : {};
  const peersCarried = Array.isArray(peersObject.peers);
  const positive = (v: unknown, fallback: number) => {
    const n = num(v, fallback);
    return n > 0 ? n : fallback;
  };
  return {
    bins: positive(p.bins, avg.length),
    block: positive(p.block, 2 * avg.length - 2),
    sampleRate: positive(p.sampleRate, 48000),
    avg,
    peak: decodeFloats(p.peak) ?? avg,
    ref: decodeFloats(p.ref),
    chroma: numbers(p.chroma),
    key: normaliseKey(p.key),
    peers: peersCarried ? normalisePeerList(peersObject.peers) : (previous?.peers ?? []),
    peersCarried: peersCarried || Boolean(previous?.peersCarried),
    snapshot: normaliseSnapshotState(p.snapshot),
    peerTraces: "peerTraces" in p ? list(p.peerTraces, normalisePeerTrace) : (previous?.peerTraces ?? []),
    snapshotTraces:
      "snapshotTraces" in p ? list(p.snapshotTraces, normaliseSnapshotTrace) : (previous?.snapshotTraces ?? []),
    spaceBlock: positive(p.spaceBlock, 8192),
    spaceL: decodeFloats(p.spaceL),
    spaceR: decodeFloats(p.spaceR),
    spaceRefL: decodeFloats(p.spaceRefL),
    spaceRefR: decodeFloats(p.spaceRefR),
  };
}

// ---------------------------------------------------------------------------------------------
// Peers state (reply of the peer functions)

export interface PeersState {
  self: Peer;
  peers: Peer[];
  refPeer: string;
}

export function normalisePeersState(value: unknown): PeersState | null {
  if (!isObject(value)) return null;
  return {
    self: normalisePeer(value.self) ?? { id: 0, name: "Kestrine", colour: DEFAULT_COLOUR },
    peers: normalisePeerList(value.peers),
    refPeer: text(value.refPeer, ""),
  };
}
