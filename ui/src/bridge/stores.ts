// The page-wide stores of the latest frames, the beat gate feeding them, and their selectors.
import { useSyncExternalStore } from "react";
import { BeatGate } from "./beatGate";
import {
  defaultMetersFrame,
  normaliseKey,
  normaliseSnapshotState,
  type KeyState,
  type MetersFrame,
  type Peer,
  type PeersState,
  type RefSource,
  type SnapshotState,
  type SpectrumFrame,
} from "./frames";
import { createSelector, ObservableStore, StateStore } from "./store";

export class MetersStore extends ObservableStore<MetersFrame> {
  constructor() {
    super(defaultMetersFrame());
  }
}

export class SpectrumStore extends ObservableStore<SpectrumFrame | null> {
  constructor() {
    super(null);
  }
}

export const metersStore = new MetersStore();
/** The peers state as the editor last answered it (at start, and after naming this instance). */
export const peersStateStore = new StateStore<PeersState | null>(null);
export const spectrumStore = new SpectrumStore();
export const beatGate = new BeatGate(metersStore, spectrumStore);

export interface ReferenceStatus {
  refActive: boolean;
  refSource: RefSource;
  refPeer: string;
  refSnapshot: string;
}

const noPeers: Peer[] = [];
const defaultSnapshot = normaliseSnapshotState({});
const defaultKey = normaliseKey({});

export const selectPlaying = createSelector(metersStore, (m) => m.transport.playing, String);
export const selectRefActive = createSelector(metersStore, (m) => m.refActive, String);

export const selectReferenceStatus = createSelector(
  metersStore,
  (m): ReferenceStatus => ({ refActive: m.refActive, refSource: m.refSource, refPeer: m.refPeer, refSnapshot: m.refSnapshot }),
  (r) => [r.refActive, r.refSource, r.refPeer, r.refSnapshot].join("\u0000"),
);

/** The frames' peer list, or null while no frame has carried one. */
export const selectFramePeers = createSelector(
  spectrumStore,
  (s) => (s?.peersCarried ? s.peers : null),
  (peers) => (peers === null ? "\u0000none" : peers.map((p) => `${p.id}:${p.name}:${p.colour}`).join("|")),
);

export const selectSnapshotState = createSelector(
  spectrumStore,
  (s): SnapshotState => s?.snapshot ?? defaultSnapshot,
  (s) =>
    [
      s.active,
      s.wanted,
      s.capturing,
      s.name,
      s.progress.toFixed(2),
      s.error,
      ...s.list.map((e) => `${e.name}:${e.created}:${e.lufsI}`),
    ].join("\u0000"),
);

export const selectKeyState = createSelector(
  spectrumStore,
  (s): KeyState => s?.key ?? defaultKey,
  (k) =>
    [
      k.capturing,
      k.progress.toFixed(2),
      k.valid,
      k.index,
      k.runnerUp,
      k.correlation.toFixed(3),
      k.margin.toFixed(3),
    ].join("|"),
);

export function useMeters(): MetersFrame {
  return useSyncExternalStore(metersStore.subscribe, metersStore.get);
}

export function useSpectrum(): SpectrumFrame | null {
  return useSyncExternalStore(spectrumStore.subscribe, spectrumStore.get);
}

export function usePeersState(): PeersState | null {
  return useSyncExternalStore(peersStateStore.subscribe, peersStateStore.get);
}

/**
 * The other instances as the page shows them: the editor's start-up answer only until a frame
 * carries the peer list; after that an empty list means the last peer has left.
 */
export function usePeersShown(): Peer[] {
  const framePeers = useSpectrumSelector(selectFramePeers);
  const start = usePeersState();
  return framePeers ?? start?.peers ?? noPeers;
}

export function useMetersSelector<S>(selector: () => S): S {
  return useSyncExternalStore(metersStore.subscribe, selector);
}

export function useSpectrumSelector<S>(selector: () => S): S {
  return useSyncExternalStore(spectrumStore.subscribe, selector);
}
