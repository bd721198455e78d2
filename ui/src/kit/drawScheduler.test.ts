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
});
afterEach(() => vi.unstubAllGlobals());

describe("the draw scheduler", () => {
  it("draws one plot per animation frame, the one asked for first, and every small job at once", () => {
    const drawn: string[] = [];
    const job = (name: string) => () => drawn.push(name);
    const [wave, spectrum, space, readout] = ["wave", "spectrum", "space", "readout"].map(job);
    requestDraw(() => {});
    runFrame(); // a frame before, so the next one is on time
    requestPlotDraw(wave);
    requestPlotDraw(spectrum);
    requestPlotDraw(space);
    requestDraw(readout);
    requestPlotDraw(wave); // asked again: merges, keeps its place
    runFrame();
    expect(drawn).toEqual(["readout", "wave"]);
    requestPlotDraw(wave); // a new frame for it while two others wait: it waits its turn
    runFrame();
    runFrame();
    runFrame();
    expect(drawn).toEqual(["readout", "wave", "spectrum", "space", "wave"]);
    runFrame();
    expect(frames).toHaveLength(0);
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
