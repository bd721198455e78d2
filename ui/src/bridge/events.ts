// Feeds the two native events (or the preview's frames) through normalisation and the beat gate.
import { hasBackend, listenToNative } from "./backend";
import { FrameFetch, isTicket, type FramePart } from "./frameFetch";
import { socketSource } from "./frameSocket";
import { normaliseMeters, normaliseSpectrum, type RetainedTraces } from "./frames";
import { startPreviewFrames } from "./preview";
import { isObject } from "./read";
import { beatGate, metersStore, spectrumStore } from "./stores";
import { frameGapMs, isDrawnFrom, isWaveDrawn } from "./drawDemand";
import { frameArrived, framesWaiting, tagFrameStore } from "./renderStats";
import { BurstPacer } from "./burstPacer";

const METERS_EVENT = "kestrineMeters";
const SPECTRUM_EVENT = "kestrineSpectrum";

let retained: RetainedTraces | null = null;

tagFrameStore(metersStore, "meters");
tagFrameStore(spectrumStore, "spectrum");

// Runs after the draws of the next animation frame: asked for after them, it comes after them.
const pacer = new BurstPacer({
  waiting: framesWaiting,
  afterNextFrame: (run) => requestAnimationFrame(() => run()),
  framesRun: () => typeof document === "undefined" || document.visibilityState === "visible",
  now: () => performance.now(),
});

/** `number` is the native side's number of the frame, where its event carried one. */
export function handleMetersPayload(payload: unknown, number: number | null = null): void {
  if (!isObject(payload)) return;
  frameArrived("meters", number);
  const frame = normaliseMeters(payload);
  pacer.offer("meters", () => beatGate.publishMeters(frame));
}

export function handleSpectrumPayload(payload: unknown, number: number | null = null): void {
  if (!isObject(payload)) return;
  const frame = normaliseSpectrum(payload, retained);
  if (!frame) return;
  frameArrived("spectrum", number);
  retained = { peerTraces: frame.peerTraces, snapshotTraces: frame.snapshotTraces, peers: frame.peers, peersCarried: frame.peersCarried };
  pacer.offer("spectrum", () => beatGate.publishSpectrum(frame));
}

// While no shown display draws the spectrum, only readouts and the alerts (each every 250 ms)
// read it: fetching it faster would be thrown away.
const spectrumGap = () => frameGapMs(spectrumStore);

/** The least time between two meters frames while no shown display draws them. */
export const UNDRAWN_METERS_GAP_MS = 100;

// While no shown display draws the meters (the Loudness tab, for one), what reads them are the
// loudness history (a sample per 100 ms), readouts sampled a few times a second and the alerts:
// a frame every 100 ms serves them all, where every frame costs the web view a fetch and a parse.
const metersGap = () => (isDrawnFrom(metersStore) ? 0 : UNDRAWN_METERS_GAP_MS);
// Only displays draw the meters' arrays: none shown, none fetched. The wave's arrays are most of
// the frame and only the wave display draws them; the goniometer draws the scope alone.
export const metersPart = (): FramePart => (!isDrawnFrom(metersStore) ? "lean" : isWaveDrawn() ? "whole" : "nowave");

// Both kinds share one frame socket.
let sharedSource: ReturnType<typeof socketSource> | null = null;
const frameSource = () => (sharedSource ??= socketSource());

/** A frame event's payload: the frame, or a ticket to fetch it by. */
function fromEvent(
  kind: string,
  handle: (payload: unknown, number: number | null) => void,
  gapMs?: () => number,
  part?: () => FramePart,
): (payload: unknown) => void {
  const fetcher = new FrameFetch(kind, handle, frameSource(), gapMs, part);
  return (payload) => (isTicket(payload) ? fetcher.ticket((payload as { frame: number }).frame) : handle(payload, null));
}

/** Subscribes to the frames; returns the unsubscribe. */
export function subscribeToFrames(): () => void {
  if (!hasBackend) return startPreviewFrames(handleMetersPayload, handleSpectrumPayload);
  const offMeters = listenToNative(METERS_EVENT, fromEvent(METERS_EVENT, handleMetersPayload, metersGap, metersPart));
  const offSpectrum = listenToNative(SPECTRUM_EVENT, fromEvent(SPECTRUM_EVENT, handleSpectrumPayload, spectrumGap));
  return () => {
    offMeters();
    offSpectrum();
  };
}
