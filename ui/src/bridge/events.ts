// Feeds the two native events (or the preview's frames) through normalisation and the beat gate.
import { hasBackend, listenToNative } from "./backend";
import { normaliseMeters, normaliseSpectrum, type RetainedTraces } from "./frames";
import { startPreviewFrames } from "./preview";
import { isObject } from "./read";
import { beatGate } from "./stores";

let retained: RetainedTraces | null = null;

export function handleMetersPayload(payload: unknown): void {
  if (!isObject(payload)) return;
  beatGate.publishMeters(normaliseMeters(payload));
}

export function handleSpectrumPayload(payload: unknown): void {
  if (!isObject(payload)) return;
  const frame = normaliseSpectrum(payload, retained);
  if (!frame) return;
  retained = { peerTraces: frame.peerTraces, snapshotTraces: frame.snapshotTraces };
  beatGate.publishSpectrum(frame);
}

/** Subscribes to the frames; returns the unsubscribe. */
export function subscribeToFrames(): () => void {
  if (!hasBackend) return startPreviewFrames(handleMetersPayload, handleSpectrumPayload);
  const offMeters = listenToNative("kestrineMeters", handleMetersPayload);
  const offSpectrum = listenToNative("kestrineSpectrum", handleSpectrumPayload);
  return () => {
    offMeters();
    offSpectrum();
  };
}
