import { describe, expect, it } from "vitest";
import type { FrameKind } from "./drawLedger";
import { BurstPacer, MAX_WAIT_MS, UNHELD_MS } from "./burstPacer";

/** A pacer over a fake page: which kinds have a frame not drawn yet, animation frames, a clock. */
function fakePage() {
  const page = {
    clock: 0,
    visible: true,
    undrawn: new Set<FrameKind>(),
    published: [] as string[],
    frames: [] as (() => void)[],
  };
  const pacer = new BurstPacer({
    waiting: (kind) => page.undrawn.has(kind),
    afterNextFrame: (run) => page.frames.push(run),
    framesRun: () => page.visible,
    now: () => page.clock,
  });
  /** A frame arrives; once passed on, its displays have it and have not drawn it yet. */
  const arrive = (kind: FrameKind, name: string) =>
    pacer.offer(kind, () => {
      page.published.push(name);
      page.undrawn.add(kind);
    });
  /** An animation frame `ms` after the last; the displays draw the kinds named first. */
  const animationFrame = (ms: number, draws: FrameKind[]) => {
    page.clock += ms;
    draws.forEach((k) => page.undrawn.delete(k));
    const due = page.frames.splice(0);
    due.forEach((run) => run());
  };
  return { page, arrive, animationFrame };
}

describe("the burst pacer", () => {
  it("passes a frame on at once while its displays have drawn the last", () => {
    const { page, arrive, animationFrame } = fakePage();
    arrive("meters", "m1");
    animationFrame(16, ["meters"]);
    arrive("meters", "m2");
    expect(page.published).toEqual(["m1", "m2"]);
  });

  it("shows a burst frame by frame, keeping the order the frames came in", () => {
    const { page, arrive, animationFrame } = fakePage();
    arrive("meters", "m1");
    arrive("meters", "m2"); // 3 ms later: the wave has not drawn m1
    arrive("spectrum", "s1"); // nothing waits for a spectrum, but it came after m2
    expect(page.published).toEqual(["m1"]);
    animationFrame(16, ["meters"]);
    expect(page.published).toEqual(["m1", "m2", "s1"]);
    expect(page.frames).toHaveLength(0);
  });

  it("never holds a frame past the next one of its kind", () => {
    const { page, arrive } = fakePage();
    arrive("meters", "m1");
    arrive("meters", "m2");
    arrive("meters", "m3");
    expect(page.published).toEqual(["m1", "m2"]);
  });

  it.each([
    { name: "displays that cannot draw now (a canvas of no size)", visible: true },
    { name: "a hidden page (no animation frames)", visible: false },
  ])("does not hold frames for $name", ({ visible }) => {
    const { page, arrive, animationFrame } = fakePage();
    page.visible = visible;
    arrive("meters", "m1");
    arrive("meters", "m2");
    if (visible) {
      // The first wait ends by time; the kind then goes unheld for a while.
      expect(page.published).toEqual(["m1"]);
      animationFrame(MAX_WAIT_MS, []);
      expect(page.published).toEqual(["m1", "m2"]);
      arrive("meters", "m3");
      animationFrame(UNHELD_MS - 10, []);
      arrive("meters", "m4");
      expect(page.published).toEqual(["m1", "m2", "m3", "m4"]);
      animationFrame(20, []);
      arrive("meters", "m5"); // held again: the displays may draw by now
      expect(page.published).toEqual(["m1", "m2", "m3", "m4"]);
    } else {
      expect(page.published).toEqual(["m1", "m2"]);
    }
  });
});
