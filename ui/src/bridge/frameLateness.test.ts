import { describe, expect, it } from "vitest";
import { FrameLateness, lateShare } from "./frameLateness";

describe("host cost late share", () => {
  it.each([
    [120, 6, 5],
    [0, 0, 0],
    [3, 1, 33],
    [60, 60, 100],
  ])("%d frames with %d late is %d %%", (frames, late, share) => {
    expect(lateShare(frames, late)).toBe(share);
  });

  it("counts gaps above 34 ms as late and restarts every 2 s", () => {
    const counter = new FrameLateness();
    let t = 0;
    let share: number | null = null;
    counter.frame(t);
    // 120 frames: 6 of them after a 50 ms gap, the rest after 16 ms.
    for (let i = 0; i < 120; i++) {
      t += i % 20 === 0 ? 50 : 16;
      share = counter.frame(t) ?? share;
    }
    t = 2000;
    share = counter.frame(t) ?? share;
    expect(share).toBe(5);
    expect(counter.frame(t + 16)).toBeNull();
  });
});
