import { describe, expect, it } from "vitest";
import { barPosition, BeatGate } from "./beatGate";
import { defaultMetersFrame, normaliseSpectrum, normaliseTransport, type MetersFrame, type SpectrumFrame } from "./frames";
import { encodeFloats } from "./base64";
import { ObservableStore } from "./store";

function setup() {
  const meters = new ObservableStore<MetersFrame>(defaultMetersFrame());
  const spectrum = new ObservableStore<SpectrumFrame | null>(null);
  const published: MetersFrame[] = [];
  meters.subscribe(() => published.push(meters.get()));
  return { gate: new BeatGate(meters, spectrum), meters, spectrum, published };
}

function frame(ppq: number, opts: { sigNum?: number; playing?: boolean; rms?: number } = {}): MetersFrame {
  const sigNum = opts.sigNum ?? 4;
  const barStart = Math.floor(ppq / sigNum) * sigNum; // quarter-note beats
  return { ...defaultMetersFrame(), rmsL: opts.rms ?? ppq, transport: normaliseTransport({ playing: opts.playing ?? true, bpm: 120, ppq, barStart, sigNum, sigDen: 4 }) };
}

describe("bar position", () => {
  it.each([
    [{ ppq: 18.5, barStart: 16, sigNum: 4, sigDen: 4 }, { bar: 5, beat: 3, phase: 0.5 }],
    [{ ppq: 7.25, barStart: 6, sigNum: 3, sigDen: 4 }, { bar: 3, beat: 2, phase: 0.25 }],
    [{ ppq: 1.5, barStart: 0, sigNum: 6, sigDen: 8 }, { bar: 1, beat: 4, phase: 0 }],
    [{ ppq: 3, barStart: 4, sigNum: 4, sigDen: 4 }, { bar: 2, beat: 1, phase: 0 }],
  ])("%j", (t, expected) => {
    expect(barPosition(normaliseTransport(t))).toEqual(expected);
  });
});

describe("beat gate", () => {
  it("in 4/4 on beat 3 publishes once per bar and only moves the transport otherwise", () => {
    const { gate, meters, published } = setup();
    gate.setGate(3);
    gate.publishMeters(frame(16.2)); // bar 5, beat 1: only the transport moves
    expect(meters.get().rmsL).toBe(0);
    expect(meters.get().transport.ppq).toBe(16.2);
    gate.publishMeters(frame(18.1)); // bar 5, beat 3: published
    expect(meters.get().rmsL).toBe(18.1);
    gate.publishMeters(frame(18.6)); // same beat: transport only
    expect(meters.get().rmsL).toBe(18.1);
    expect(meters.get().transport.ppq).toBe(18.6);
    gate.publishMeters(frame(18.6)); // same ppq: nothing at all
    const count = published.length;
    gate.publishMeters(frame(18.6));
    expect(published.length).toBe(count);
    gate.publishMeters(frame(22.3)); // bar 6, beat 3
    expect(meters.get().rmsL).toBe(22.3);
  });

  it("in 3/4 a gate on beat 4 opens on the bar's last beat instead of freezing", () => {
    const { gate, meters } = setup();
    gate.setGate(4);
    gate.publishMeters(frame(3.5, { sigNum: 3 })); // bar 2, beat 1
    expect(meters.get().rmsL).toBe(0);
    gate.publishMeters(frame(5.2, { sigNum: 3 })); // bar 2, beat 3 = last
    expect(meters.get().rmsL).toBe(5.2);
    gate.publishMeters(frame(8.1, { sigNum: 3 })); // bar 3, beat 3
    expect(meters.get().rmsL).toBe(8.1);
  });

  it("publishes every frame while stopped or free running", () => {
    const { gate, meters } = setup();
    gate.setGate(2);
    gate.publishMeters(frame(16.2, { playing: false }));
    expect(meters.get().rmsL).toBe(16.2);
    gate.setGate(null);
    gate.publishMeters(frame(16.4));
    expect(meters.get().rmsL).toBe(16.4);
  });

  it("lets the spectrum follow only the first frame after each gated meters frame", () => {
    const { gate, spectrum } = setup();
    const spec = (v: number, keyIndex: number) =>
      normaliseSpectrum({ avg: encodeFloats([v, v, v, v]), key: { index: keyIndex }, chroma: [keyIndex] }, null)!;
    gate.setGate(1);
    gate.publishSpectrum(spec(-1, 1)); // nothing stored yet: published
    gate.publishMeters(frame(4.1)); // beat 1: opens
    gate.publishSpectrum(spec(-2, 2)); // first after the gated frame: published
    expect(spectrum.get()!.avg[0]).toBe(-2);
    gate.publishSpectrum(spec(-3, 3)); // held, but key and chroma follow
    expect(spectrum.get()!.avg[0]).toBe(-2);
    expect(spectrum.get()!.key.index).toBe(3);
    expect(spectrum.get()!.chroma).toEqual([3]);
    gate.publishMeters(frame(8.05)); // next bar
    gate.publishSpectrum(spec(-4, 4));
    expect(spectrum.get()!.avg[0]).toBe(-4);
  });
});
