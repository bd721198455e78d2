// Browser benchmark (not part of the test command): drives the page with frames at the real rate
// (meters 30/s, spectrum every 60 ms, block 8192, a reference, 4 peers and 2 snapshot overlays)
// and reports main-thread time per frame and the growth of the JS heap.
// Run: npm run build && node e2e/bench.mjs [seconds]   (KESTRINE_BENCH_QUERY=layout=grid for all cards,
// KESTRINE_BENCH_TAB=Loudness for another tab)
// KESTRINE_BENCH_PROFILE=out.cpuprofile records a CPU profile of the measured run and prints the
// functions with the most self time (build with `npx vite build --minify false` for real names).
import { writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startServer } from "./server.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { floats, metersPayload } from "./payloads.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const seconds = Number(process.argv[2] ?? process.env.KESTRINE_BENCH_SECONDS ?? 30);
const server = await startServer(resolve(process.env.KESTRINE_UI_DIST ?? join(here, "..", "dist")));
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
const [fn, arg] = mockBackend();
await context.addInitScript(fn, arg);
const page = await context.newPage();
// KESTRINE_BENCH_QUERY=layout=grid shows every card at once (the Phase card's goniometer too).
await page.goto(server.url + (process.env.KESTRINE_BENCH_QUERY ? `?${process.env.KESTRINE_BENCH_QUERY}` : ""));
await page.waitForFunction(() => window.__mock && window.__mock.calls.length >= 9);
// Space is on by default; Stage is switched on beside it.
await page.getByRole("group", { name: "Displays" }).getByRole("button", { name: "Stage" }).click().catch(() => {});
// KESTRINE_BENCH_TAB=Loudness (a tab's label) measures with that tab shown instead of the Analyser.
if (process.env.KESTRINE_BENCH_TAB) await page.getByRole("tab", { name: process.env.KESTRINE_BENCH_TAB, exact: true }).click();

const bins = 4097;
const curve = (offset) => Array.from({ length: bins }, (_, k) => -30 - 10 * Math.log2(1 + k / 40) + offset);
const bands = (offset) => Array.from({ length: 121 }, (_, k) => -40 - k * 0.2 + offset);
const spaceL = [0, 1].map((j) => floats(Array.from({ length: bins }, (_, k) => -30 - 10 * Math.log2(1 + k / 40) + 3 * Math.sin(k / 7 + j))));
const spaceR = [0, 1].map((j) => floats(Array.from({ length: bins }, (_, k) => -30 - 10 * Math.log2(1 + k / 40) + 3 * Math.cos(k / 5 + j))));
const spectrum = (i) => ({
  bins, block: 8192, sampleRate: 48000,
  avg: floats(curve(Math.sin(i / 5) * 3)),
  ref: floats(curve(-2)),
  snapshot: { list: [{ name: "Ref A" }, { name: "Ref B" }], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "" },
  chroma: new Array(12).fill(1 / 12),
  peers: { peers: [1, 2, 3, 4].map((id) => ({ id, name: `Track ${id}`, colour: "#4FD1C5" })), refPeer: "" },
  ...(i % 2 === 0 ? { peerTraces: [1, 2, 3, 4].map((id) => ({ id, name: `Track ${id}`, colour: "#4FD1C5", bands: floats(bands(-id * 3)), bandsL: floats(bands(-id * 3)), bandsR: floats(bands(-id * 2)) })) } : {}),
  ...(i % 64 === 0 ? { snapshotTraces: ["Ref A", "Ref B"].map((name, j) => ({ name, avg: floats(curve(-4 - j * 3)) })) } : {}),
  spaceBlock: 8192,
  // Stereo-space spectra for the Space and Stage views, and left and right bands for the peers.
  spaceL: spaceL[i % 2], spaceR: spaceR[i % 2], spaceRefL: spaceR[0], spaceRefR: spaceL[0],
  key: { capturing: false, progress: 0, valid: true, index: 9, runnerUp: 0, correlation: 0.7, margin: 0.1, chroma: [] },
});
const wave = floats(Array.from({ length: 2400 }, (_, k) => Math.sin(k / 20) * 0.5));
const meters = metersPayload({ wave, scope: floats(Array.from({ length: 1024 }, (_, k) => Math.sin(k / 9) * 0.4)), refActive: true, waveRef: wave, refSource: "sidechain" });
// A few distinct spectrum payloads, cycled, so that building them does not dominate the run.
const spectra = Array.from({ length: 64 }, (_, i) => JSON.stringify(spectrum(i)));

// Heap after a full collection, read through the DevTools protocol (performance.memory is coarse).
const cdp = await context.newCDPSession(page);
const heapUsed = async () => {
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Runtime.getHeapUsage")).usedSize;
};
// One second of frames first, so that caches and lazily built state exist before the baseline.
const heapBefore = await page.evaluate(async ({ meters, spectra }) => {
  for (let i = 0; i < 30; i++) {
    window.__JUCE__.backend.emitByBackend("kestrineMeters", JSON.stringify(meters));
    window.__JUCE__.backend.emitByBackend("kestrineSpectrum", spectra[i % spectra.length]);
    await new Promise((r) => setTimeout(r, 33));
  }
}, { meters, spectra }).then(heapUsed);

const profilePath = process.env.KESTRINE_BENCH_PROFILE;
if (profilePath) {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
}
const result = await page.evaluate(
  async ({ seconds, meters, spectra }) => {
    const times = { meters: [], spectrum: [] };
    const handling = { meters: [], spectrum: [] };
    const next = () => new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(); ch.port2.postMessage(0); });
    const timed = async (kind, id, json) => {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend(id, json);
      await Promise.resolve();
      handling[kind].push(performance.now() - t0);
      await next();
      times[kind].push(performance.now() - t0);
    };
    const metersJson = JSON.stringify(meters);
    const end = performance.now() + seconds * 1000;
    let i = 0;
    let nextMeters = performance.now();
    let nextSpectrum = performance.now();
    while (performance.now() < end) {
      const now = performance.now();
      if (now >= nextMeters) {
        nextMeters += 1000 / 30;
        await timed("meters", "kestrineMeters", metersJson);
      } else if (now >= nextSpectrum) {
        nextSpectrum += 60;
        await timed("spectrum", "kestrineSpectrum", spectra[i++ % spectra.length]);
      } else {
        await new Promise((r) => setTimeout(r, Math.max(0, Math.min(nextMeters, nextSpectrum) - now)));
      }
    }
    const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))] ?? 0; };
    const sum = (kind) => ({
      frames: times[kind].length,
      p50: pct(times[kind], 0.5),
      p95: pct(times[kind], 0.95),
      max: Math.max(...times[kind]),
      handlingP50: pct(handling[kind], 0.5),
      handlingP95: pct(handling[kind], 0.95),
    });
    const draws = window.__kestrineDrawTimes();
    const drawn = window.__kestrineRender().drawn;
    const drawSummary = Object.fromEntries(Object.entries(draws).map(([d, t]) => [d, { count: drawn[d], p50: pct(t, 0.5), p95: pct(t, 0.95), max: t.length ? Math.max(...t) : 0 }]));
    return { meters: sum("meters"), spectrum: sum("spectrum"), draws: drawSummary };
  },
  { seconds, meters, spectra },
);

const f = (v) => v.toFixed(2);
if (profilePath) {
  const { profile } = await cdp.send("Profiler.stop");
  writeFileSync(profilePath, JSON.stringify(profile));
  // Self time per function from the samples: each sample is one interval spent in its node.
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const c = byId.get(id).callFrame;
    const name = `${c.functionName || "(anonymous)"} ${c.url.split("/").pop()}:${c.lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`CPU profile (${profilePath}): self time of the busiest functions over ${f(total / 1000)} s`);
  for (const [name, ms] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 30)) {
    console.log(`  ${f(ms).padStart(9)} ms  ${f((100 * ms) / total).padStart(6)} %  ${name}`);
  }
}
console.log(`benchmark over ${seconds} s, main-thread ms per frame`);
console.log("  handling = normalise and publish (drawing waits for the next animation frame); to next task = also the page's paint work");
console.log("  goals: handling p95 <= 3 ms (meters), <= 8 ms (spectrum)");
for (const kind of ["meters", "spectrum"]) {
  const r = result[kind];
  console.log(
    `  ${kind.padEnd(8)} frames ${r.frames}  handling p50 ${f(r.handlingP50)} p95 ${f(r.handlingP95)}` +
      `  to next task p50 ${f(r.p50)} p95 ${f(r.p95)} max ${f(r.max)}`,
  );
}
console.log("  draws (one per animation frame at most, newest frame only; the last 512 of each display)");
for (const [display, d] of Object.entries(result.draws)) {
  console.log(`  ${display.padEnd(10)} drawn ${d.count}  p50 ${f(d.p50)} p95 ${f(d.p95)} max ${f(d.max)}  (goal p95 <= 4 ms)`);
}
console.log(`  JS heap growth ${f(((await heapUsed()) - heapBefore) / 1e6)} MB (after full collections; includes the timing arrays)`);
await browser.close();
await server.close();
