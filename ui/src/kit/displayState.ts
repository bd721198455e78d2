// Display state of the Analyser card, held by the root and sent to the native side.
import type { AnalyserSettings, ScopeSettings } from "../bridge/native";
import { readStoredFlag, STORAGE_KEYS } from "../bridge/storage";

export interface TimeWindow {
  label: string;
  windowMs: number;
  windowBeats: number;
  windowBars: number;
  hint?: string;
}

const timed = (label: string, ms: number): TimeWindow => ({ label, windowMs: ms, windowBeats: 0, windowBars: 0 });
const FROM_BEAT = "from the beat";

export const TIME_WINDOWS: TimeWindow[] = [
  timed("20ms", 20),
  timed("50ms", 50),
  timed("100ms", 100),
  timed("250ms", 250),
  timed("500ms", 500),
  timed("1s", 1000),
  timed("2s", 2000),
  { label: "1 beat", windowMs: 100, windowBeats: 1, windowBars: 0, hint: FROM_BEAT },
  { label: "1 bar", windowMs: 100, windowBeats: 0, windowBars: 1, hint: FROM_BEAT },
  { label: "2 bars", windowMs: 100, windowBeats: 0, windowBars: 2, hint: FROM_BEAT },
  { label: "4 bars", windowMs: 100, windowBeats: 0, windowBars: 4, hint: FROM_BEAT },
];

export const BLOCKS = [2048, 4096, 8192, 16384];
export const CHANNELS = ["L", "R", "Mid", "Side"];
export const REFRESHES = [30, 60, 120, 250];
export const AVERAGES = [1, 2, 4, 8];
export const PEAK_MODES = ["Off", "Max", "Max ∞"];
export const SLOPES = [0, 3, 4.5, 6];
export const SMOOTHINGS = [
  { label: "Off", octaves: 0 },
  { label: "1/3", octaves: 1 / 3 },
  { label: "1/6", octaves: 1 / 6 },
  { label: "1/12", octaves: 1 / 12 },
  { label: "1/24", octaves: 1 / 24 },
];
export const RANGES = [60, 90, 120];

export type DisplayName = "wave" | "spectrum" | "space" | "stage";
export type WaveView = "lr" | "ms" | "ref";
export type Scale = "lin" | "log" | "st";

export interface DisplayState {
  showWave: boolean;
  showSpectrum: boolean;
  showSpace: boolean;
  showStage: boolean;
  displayFocus: "wave" | "spectrum" | "space" | null;
  hold: boolean;
  /** 0 is free running, else the beat 1..4. */
  beatGate: number;
  waveView: WaveView;
  timeWindow: number;
  waveZoom: number;
  trigger: boolean;
  block: number;
  channel: number;
  refreshMs: number;
  avg: number;
  peakMode: number;
  slope: number;
  smoothing: number;
  scale: Scale;
  rangeDb: number;
  autoRange: boolean;
  settingsRow: boolean;
  zones: boolean;
  showRef: boolean;
  showPeers: boolean;
  showCrowd: boolean;
  showGuide: boolean;
  showMain: boolean;
  before: Float32Array | null;
  specRange: [number, number];
  spaceRange: [number, number];
  hoverHz: number | null;
  hiddenPeers: string[];
  overlaySnaps: string[];
}

export function initialDisplayState(): DisplayState {
  return {
    showWave: true,
    showSpectrum: true,
    showSpace: true,
    showStage: false,
    displayFocus: null,
    hold: false,
    beatGate: 0,
    waveView: "lr",
    timeWindow: 2,
    waveZoom: 1,
    trigger: true,
    block: 8192,
    channel: 2,
    refreshMs: 60,
    avg: 1,
    peakMode: 0,
    slope: 0,
    smoothing: 0,
    scale: "log",
    rangeDb: 90,
    autoRange: true,
    settingsRow: readStoredFlag(STORAGE_KEYS.specSettings),
    zones: true,
    showRef: true,
    showPeers: true,
    showCrowd: true,
    showGuide: true,
    showMain: true,
    before: null,
    specRange: [20, 20000],
    spaceRange: [30, 20000],
    hoverHz: null,
    hiddenPeers: [],
    overlaySnaps: [],
  };
}

export function scopeSettings(d: DisplayState): ScopeSettings {
  const w = TIME_WINDOWS[d.timeWindow] ?? TIME_WINDOWS[2];
  return {
    windowMs: w.windowMs,
    windowBeats: w.windowBeats,
    windowBars: w.windowBars,
    anchorBeat: d.beatGate > 0 ? d.beatGate : 1,
    trigger: d.trigger,
  };
}

export function analyserSettings(d: DisplayState): AnalyserSettings {
  return {
    block: d.block,
    channel: d.channel,
    refreshMs: d.refreshMs,
    avg: d.avg,
    maxMode: d.peakMode,
    slope: d.slope,
    smoothing: d.smoothing,
    showRef: d.showRef,
    space: d.showSpace,
    showPeers: d.showPeers,
  };
}
