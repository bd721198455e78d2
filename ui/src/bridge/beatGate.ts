// Publishes frames into the two stores, optionally only once per bar on a chosen beat.
import type { MetersFrame, SpectrumFrame, Transport } from "./frames";
import type { ObservableStore } from "./store";

export interface BarPosition {
  bar: number;
  beat: number;
  phase: number;
}

export function beatLength(t: Transport): number {
  return 4 / Math.max(1, t.sigDen);
}

export function barPosition(t: Transport): BarPosition {
  const len = beatLength(t);
  const sigNum = Math.max(1, t.sigNum);
  const bar = Math.floor(t.barStart / (len * sigNum)) + 1;
  const beats = Math.max(0, t.ppq - t.barStart) / len;
  return { bar, beat: (Math.floor(beats) % sigNum) + 1, phase: beats - Math.floor(beats) };
}

export class BeatGate {
  private gate: number | null = null;
  private lastKey = -1;
  private meteredSinceSpectrum = false;

  constructor(
    private readonly meters: ObservableStore<MetersFrame>,
    private readonly spectrum: ObservableStore<SpectrumFrame | null>,
  ) {}

  /** 1..4, or null for free running. */
  setGate(beat: number | null): void {
    this.gate = beat !== null && beat >= 1 ? Math.floor(beat) : null;
    this.lastKey = -1;
    this.meteredSinceSpectrum = false;
  }

  getGate(): number | null {
    return this.gate;
  }

  publishMeters(frame: MetersFrame): void {
    const t = frame.transport;
    if (this.gate === null || !t.playing) {
      this.meters.set(frame);
      return;
    }
    const len = beatLength(t);
    const key = Math.floor((t.ppq - t.barStart) / len) + Math.floor(t.barStart / len) * 1000;
    // A gate beyond the bar's length (beat 4 in 3/4) would never open; it takes the bar's last beat.
    const gateBeat = Math.min(this.gate, Math.max(1, t.sigNum));
    if (key === this.lastKey || barPosition(t).beat !== gateBeat) {
      const stored = this.meters.get();
      if (stored.transport.ppq !== t.ppq) this.meters.set({ ...stored, transport: t });
      return;
    }
    this.lastKey = key;
    this.meteredSinceSpectrum = true;
    this.meters.set(frame);
  }

  publishSpectrum(frame: SpectrumFrame): void {
    const stored = this.spectrum.get();
    if (this.gate !== null && this.meters.get().transport.playing && !this.meteredSinceSpectrum && stored) {
      this.spectrum.set({
        ...stored,
        key: frame.key,
        chroma: frame.chroma,
        snapshot: frame.snapshot,
        peers: frame.peers,
        peersCarried: frame.peersCarried,
      });
      return;
    }
    this.meteredSinceSpectrum = false;
    this.spectrum.set(frame);
  }
}
