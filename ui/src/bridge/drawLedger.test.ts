import { describe, expect, it } from "vitest";
import { DrawLedger, type FrameKind } from "./drawLedger";
import { FrameClock } from "./frameClock";

type D = "wave" | "spectrum" | "history";

// One page's life, step by step: frames arriving (with the native side's number, or none) and
// being published to the stores, and animation frames in which the shown displays draw.
type Step =
  | { frame: FrameKind; n?: number } // a frame reaches the page and its store publishes it
  | { draw: true } // an animation frame: every shown display with a waiting frame draws
  | { tab: "analyser" | "loudness" };

const WATCHES: Record<D, FrameKind> = { wave: "meters", spectrum: "spectrum", history: "meters" };
const ON_TAB: Record<"analyser" | "loudness", D[]> = { analyser: ["wave", "spectrum"], loudness: ["history"] };

function play(steps: Step[]) {
  const ledger = new DrawLedger<D>(["wave", "spectrum", "history"]);
  const open = new Map<D, { hide: () => void; close: () => void; arrived: () => void; waiting: boolean }>();
  const showTab = (tab: "analyser" | "loudness") => {
    for (const [, d] of open) {
      d.hide();
      d.close();
    }
    open.clear();
    for (const id of ON_TAB[tab]) {
      const w = ledger.watch(id, WATCHES[id]);
      const entry = { hide: ledger.show(id), close: w.close, arrived: w.arrived, waiting: false };
      open.set(id, entry);
    }
  };
  showTab("analyser");
  for (const s of steps) {
    if ("tab" in s) showTab(s.tab);
    else if ("frame" in s) {
      ledger.arrived(s.frame, s.n ?? null);
      for (const [id, d] of open)
        if (WATCHES[id] === s.frame) {
          d.arrived();
          d.waiting = true;
        }
    } else
      for (const [id, d] of open)
        if (d.waiting) {
          ledger.drew(id);
          d.waiting = false;
        }
  }
  return { displays: ledger.counts(), frames: ledger.frames(), anyShown: ledger.anyShown() };
}

const meters = (n?: number): Step => ({ frame: "meters", n });
const draw: Step = { draw: true };
const times = (k: number, steps: Step[]) => Array.from({ length: k }, () => steps).flat();

describe("draws and frames never drawn, per display", () => {
  it.each([
    {
      name: "every frame drawn",
      steps: times(30, [meters(), draw]),
      wave: { drawn: 30, skipped: 0 },
      frames: { received: 30, sent: 30 },
    },
    {
      name: "every other frame replaced before a draw",
      steps: times(15, [meters(), meters(), draw]),
      wave: { drawn: 15, skipped: 15 },
      frames: { received: 30, sent: 30 },
    },
    {
      name: "numbered frames, three of them never received",
      steps: [meters(1), draw, meters(2), draw, meters(5), draw, meters(6), draw, meters(8), draw],
      wave: { drawn: 5, skipped: 3 },
      frames: { received: 5, sent: 8 },
    },
    {
      name: "numbering that starts again (the editor opened anew) is no gap",
      steps: [meters(41), draw, meters(42), draw, meters(1), draw, meters(2), draw],
      wave: { drawn: 4, skipped: 0 },
      frames: { received: 4, sent: 4 },
    },
    {
      name: "frames while the wave's tab is hidden are neither drawn nor skipped by it",
      steps: [meters(1), draw, { tab: "loudness" }, ...times(10, [meters(), draw]), { tab: "analyser" }, meters(), draw],
      wave: { drawn: 2, skipped: 0 },
      frames: { received: 12, sent: 12 },
    },
  ] as { name: string; steps: Step[]; wave: { drawn: number; skipped: number }; frames: { received: number; sent: number } }[])(
    "$name",
    ({ steps, wave, frames }) => {
      const out = play(steps);
      expect(out.displays.wave).toMatchObject(wave);
      expect(out.frames.meters).toEqual(frames);
      // The spectrum had no frames: it never drew and skipped nothing.
      expect(out.displays.spectrum).toMatchObject({ drawn: 0, skipped: 0 });
    },
  );

  it("a display on the shown tab draws its tab's frames while the hidden tab's counts stand still", () => {
    const out = play([{ tab: "loudness" }, ...times(10, [meters(), draw]), meters(), meters(), draw]);
    expect(out.displays.history).toMatchObject({ drawn: 11, skipped: 1, shown: true });
    expect(out.displays.wave).toMatchObject({ drawn: 0, skipped: 0, shown: false });
  });

  it("a gap in the numbers reaches every display drawing that kind, and only once", () => {
    const ledger = new DrawLedger<D>(["wave", "history"]);
    const wave = ledger.watch("wave", "meters");
    const history = ledger.watch("history", "meters");
    const spectrumOnly = ledger.watch("history", "spectrum");
    for (const n of [1, 4]) {
      ledger.arrived("meters", n);
      wave.arrived();
      history.arrived();
      ledger.drew("wave");
      ledger.drew("history");
    }
    ledger.drew("wave");
    spectrumOnly.close();
    expect(ledger.counts().wave).toMatchObject({ drawn: 3, skipped: 2 });
    expect(ledger.counts().history).toMatchObject({ drawn: 2, skipped: 2 });
  });

  it("frames still waiting when a display goes away were never drawn", () => {
    const ledger = new DrawLedger<D>(["wave"]);
    const hide = ledger.show("wave");
    const w = ledger.watch("wave", "meters");
    w.arrived();
    w.arrived();
    expect(ledger.anyShown()).toBe(true);
    w.close();
    hide();
    w.arrived();
    expect(ledger.counts().wave).toEqual({ drawn: 0, skipped: 2, shown: false });
    expect(ledger.anyShown()).toBe(false);
  });
});

describe("the page's frame clock", () => {
  function manualClock() {
    const queued = new Map<number, (now: number) => void>();
    let next = 1;
    const clock = new FrameClock(
      (cb) => (queued.set(next, cb), next++),
      (h) => queued.delete(h),
    );
    const run = (now: number) => {
      const due = [...queued.values()];
      queued.clear();
      for (const cb of due) cb(now);
    };
    return { clock, run, queued };
  }

  it("runs only while something needs it, and a gap while stopped is not lateness", () => {
    const { clock, run, queued } = manualClock();
    expect(clock.running()).toBe(false);
    const a = clock.need();
    const b = clock.need();
    run(0);
    run(16);
    run(66); // late
    a();
    expect(clock.running()).toBe(true);
    b();
    b();
    expect(clock.running()).toBe(false);
    expect(queued.size).toBe(0);
    const c = clock.need();
    run(5000);
    run(5016);
    c();
    expect(clock.totals()).toEqual({ frames: 3, late: 1 });
  });

  it("judges the frames shown displays' draws ask for by how long after the ask each came", () => {
    const { clock, run } = manualClock();
    clock.drawFrame(0, 100); // no display shown: not judged
    const hide = clock.show();
    clock.drawFrame(100, 110);
    clock.drawFrame(200, 250); // 50 ms after its ask: late
    clock.restartGap(); // the page was hidden meanwhile
    clock.drawFrame(300, 5000);
    clock.drawFrame(5000, 5016);
    const loop = clock.need(); // its own loop judges every frame; the draws' asks are not counted again
    run(5020);
    run(5036);
    clock.drawFrame(5020, 5036);
    loop();
    hide();
    clock.drawFrame(6000, 6100);
    expect(clock.totals()).toEqual({ frames: 5, late: 1 });
  });

  it("hands out the late share of each 2 s window", () => {
    const { clock, run } = manualClock();
    const shares: number[] = [];
    clock.onWindow((s) => shares.push(s));
    clock.need();
    let t = 0;
    run(t);
    // 100 frames, 4 of them after a 40 ms gap, then one more that closes the window: 4 of 101.
    for (let i = 0; i < 100; i++) run((t += i % 25 === 0 ? 40 : 19));
    expect(shares).toEqual([]);
    run(2000);
    expect(shares).toEqual([4]);
    expect(clock.lastShare()).toBe(4);
    expect(clock.totals()).toEqual({ frames: 101, late: 4 });
  });
});
