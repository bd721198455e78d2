// A scene's frames for the browser tests that play frames, and the player that feeds them one at
// a time, as the editor would.
import { floats, metersPayload, spectrumPayload } from "./payloads.mjs";

// A scene's frames: a playing transport, levels and loudness that move, a full-size spectrum
// with its stereo halves, chroma and a found key. With `sinking`, the spectrum falls far under
// the plot's floor above a frequency that moves from frame to frame, as a bass line's does. With
// `steady`, every frame carries the same sound and readings; only the transport moves on.
export function sceneFrames({ sinking = false, steady = false } = {}) {
  const at = (i) => (steady ? 0 : i);
  const bins = 4097;
  const curve = (o) => Array.from({ length: bins }, (_, k) => -30 - 10 * Math.log2(1 + k / 40) + o);
  const sunk = (values, i) => values.map((v, k) => (k > 120 + 40 * (i % 4) ? -200 : v));
  const spectra = Array.from({ length: 8 }, (_, n) => at(n)).map((i) =>
    JSON.stringify(
      spectrumPayload(-40, {
        bins, block: 8192,
        avg: floats(sinking ? sunk(curve(Math.sin(i) * 3), i) : curve(Math.sin(i) * 3)),
        spaceBlock: 8192, spaceL: floats(curve(i)), spaceR: floats(curve(-i)),
        chroma: Array.from({ length: 12 }, (_, j) => (1 + 0.3 * Math.sin(i + j)) / 12),
        key: { capturing: false, progress: 0, valid: true, index: 9, runnerUp: 0, correlation: 0.7, margin: 0.12, chroma: [] },
      }),
    ),
  );
  const meters = Array.from({ length: 8 }, (_, n) => [at(n), n]).map(([i, n]) =>
    JSON.stringify(
      metersPayload({
        rmsL: 0.2 + 0.05 * Math.sin(i), rmsR: 0.18 + 0.05 * Math.cos(i), peakL: 0.5 + 0.1 * Math.sin(i), peakR: 0.45 + 0.1 * Math.cos(i),
        corr: 0.6 + 0.2 * Math.sin(i), lufsM: -14 + i * 0.3, lufsS: -13 + i * 0.1, lufsI: -12.9 + i * 0.01,
        wave: floats(Array.from({ length: 2400 }, (_, k) => Math.sin(k / 20 + i) * 0.5)),
        scope: floats(Array.from({ length: 1024 }, (_, k) => Math.sin(k / 9 + i) * 0.4)),
        transport: { playing: true, bpm: 120, ppq: n * 0.066, barStart: 0, sigNum: 4, sigDen: 4 },
      }),
    ),
  );
  return { meters, spectra };
}

/**
 * Plays `count` frames, each once the page has taken the one before and drawn and painted it
 * (two animation frames later). A mark in the trace starts each frame.
 */
export function play(page, count, mark) {
  return page.evaluate(
    async ([count, mark]) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const { meters, spectra } = window.__sceneFrames;
      for (let i = 0; i < count; i++) {
        const k = (window.__sceneFrame = (window.__sceneFrame ?? 0) + 1);
        const received = window.__kestrineRender().frames.meters.received;
        if (mark) console.timeStamp(`scene frame ${i}`);
        window.__JUCE__.backend.emitByBackend("kestrineMeters", meters[k % meters.length]);
        if (k % 2 === 0) window.__JUCE__.backend.emitByBackend("kestrineSpectrum", spectra[(k / 2) % spectra.length]);
        if (window.__kestrineRender().frames.meters.received !== received + 1) throw new Error("the page did not take a meters frame");
        await frame();
        await frame();
      }
      if (mark) console.timeStamp("scene end");
    },
    [count, mark],
  );
}
