import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cancelDraw, drawNow, requestDraw, requestPlotDraw } from "./drawScheduler";

let frames: FrameRequestCallback[] = [];
let clock = 0;
/** Runs the animation frame that is due, `gap` ms after the one before (60 per second by default). */
const runFrame = (gap = 1000 / 60) => {
  clock += gap;
  const due = frames;
  frames = [];
  due.forEach((cb) => cb(clock));
};

beforeEach(() => {
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
  vi.spyOn(performance, "now").mockImplementation(() => clock);
});
afterEach(() => {
  // The scheduler outlives a test: leave it with nothing waiting.
  for (let i = 0; i < 10 && frames.length; i++) runFrame();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the draw scheduler", () => {
  it("draws one plot per animation frame, the one whose frames come most often first, and every small job at once", () => {
    const drawn: string[] = [];
    const job = (name: string) => () => drawn.push(name);
    const [wave, spectrum, space, readout] = ["wave", "spectrum", "space", "readout"].map(job);
    // Their paces so far: the wave asked every 33 ms, the other two every 67 ms.
    for (let round = 0; round < 10; round++) {
      requestPlotDraw(wave);
      if (round % 2 === 0) [spectrum, space].forEach(requestPlotDraw);
      runFrame();
      runFrame();
    }
    for (let i = 0; i < 4; i++) runFrame();
    requestDraw(() => {});
    runFrame(); // a frame before, so the next one is on time
    drawn.length = 0;
    requestPlotDraw(spectrum);
    requestPlotDraw(space);
    requestPlotDraw(wave);
    requestDraw(readout);
    requestPlotDraw(wave); // asked again: merges, keeps its place
    runFrame();
    expect(drawn).toEqual(["readout", "wave"]);
    runFrame();
    runFrame();
    expect(drawn).toEqual(["readout", "wave", "spectrum", "space"]);
    runFrame();
    expect(frames).toHaveLength(0);
  });

  // The editor's pace: meters every 33 ms (the wave), spectrum frames every 67 ms (spectrum and
  // Space), on the dot or a few ms off; animation frames at 60 a second, now and then one a frame
  // late. A frame replaced while it waited through an animation frame, with none of the screen's
  // late, is one the scheduler lost.
  it.each([
    { name: "frames on the dot", jitterMs: 0, lateEvery: 0 },
    { name: "frames a few ms off", jitterMs: 3, lateEvery: 0 },
    { name: "every 20th animation frame a frame late", jitterMs: 3, lateEvery: 20 },
    { name: "every 11th animation frame a frame late", jitterMs: 3, lateEvery: 11 },
  ])("loses no frame it could draw at the editor's pace: $name", ({ jitterMs, lateEvery }) => {
    /** The plots waiting, each with whether an animation frame came since, and one came late. */
    const waiting = new Map<string, { passed: boolean; late: boolean }>();
    const lost: Record<string, number> = { wave: 0, spectrum: 0, space: 0 };
    let shared = 0;
    let inFrame = 0;
    let counting = false;
    const plot = (name: string) => () => {
      waiting.delete(name);
      inFrame++;
    };
    const jobs = { wave: plot("wave"), spectrum: plot("spectrum"), space: plot("space") };
    const arrive = (names: (keyof typeof jobs)[]) => {
      for (const name of names) {
        const w = waiting.get(name);
        if (counting && w?.passed && !w.late) lost[name]++;
        waiting.set(name, { passed: false, late: false });
        requestPlotDraw(jobs[name]);
      }
    };
    // Every event of five seconds, in time order; the first quarter second only sets the paces.
    const events: { at: number; run: () => void }[] = [{ at: 250, run: () => (counting = true) }];
    const jitter = (i: number) => (((i * 7919) % 7) - 3) * (jitterMs / 3);
    for (let i = 0; i < 150; i++) events.push({ at: i * (1000 / 30) + jitter(i), run: () => arrive(["wave"]) });
    for (let i = 0; i < 75; i++) events.push({ at: i * (2000 / 30) + 1 + jitter(i + 3), run: () => arrive(["spectrum", "space"]) });
    for (let i = 1; i < 300; i++) {
      const late = lateEvery > 0 && i % lateEvery === 0;
      events.push({
        at: i * (1000 / 60) + 0.5,
        run: () => {
          for (const w of waiting.values()) {
            if (late) w.late = true;
            else w.passed = true;
          }
          if (late) return;
          const due = frames;
          frames = [];
          inFrame = 0;
          due.forEach((cb) => cb(clock));
          if (counting && inFrame > 1) shared++;
        },
      });
    }
    events.sort((a, b) => a.at - b.at);
    const start = clock + 1000;
    for (const e of events) {
      clock = start + e.at;
      e.run();
    }
    expect(lost).toEqual({ wave: 0, spectrum: 0, space: 0 });
    // On the dot, taking turns fits: no plot needs to share a frame.
    if (!jitterMs) expect(shared).toBe(0);
  });

  it("keeps plots taking turns a frame or two late, and draws every waiting plot in a frame far behind", () => {
    const drawn: string[] = [];
    requestDraw(() => {});
    runFrame();
    requestPlotDraw(() => drawn.push("wave"));
    requestPlotDraw(() => drawn.push("spectrum"));
    runFrame(34);
    expect(drawn).toEqual(["wave"]);
    requestPlotDraw(() => drawn.push("space"));
    runFrame(60);
    expect(drawn).toEqual(["wave", "spectrum", "space"]);
  });

  it("drops a cancelled plot and draws one drawn now only once", () => {
    const drawn: string[] = [];
    const a = () => drawn.push("a");
    const b = () => drawn.push("b");
    requestPlotDraw(a);
    requestPlotDraw(b);
    cancelDraw(a);
    drawNow(b);
    runFrame();
    expect(drawn).toEqual(["b"]);
  });
});
