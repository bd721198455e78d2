import { afterEach, describe, expect, it, vi } from "vitest";
import { FrameFetch, isTicket, type FramePart } from "./frameFetch";

describe("frame tickets", () => {
  it.each([
    [{ frame: 3 }, true],
    [{ frame: 3, rmsL: 0.1 }, false],
    [{ frame: "3" }, false],
    [{ rmsL: 0.1 }, false],
    [[3], false],
    [null, false],
  ])("%j is a ticket: %s", (payload, ticket) => {
    expect(isTicket(payload)).toBe(ticket);
  });

  it("fetches one frame at a time; tickets meanwhile make one more fetch, of the newest", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const delivered: unknown[] = [];
    let fetches = 0;
    const fetch = new FrameFetch("kestrineMeters", (p) => delivered.push(p), () => {
      fetches++;
      return new Promise((resolve) => answers.push(resolve));
    });
    fetch.ticket();
    fetch.ticket();
    fetch.ticket();
    expect(fetches).toBe(1);
    answers[0]({ n: 1 });
    await new Promise((r) => setTimeout(r, 0));
    expect(fetches).toBe(2);
    answers[1]({ n: 3 });
    await new Promise((r) => setTimeout(r, 0));
    expect(delivered).toEqual([{ n: 1 }, { n: 3 }]);
    expect(fetches).toBe(2);
  });

  it("asks for a lean frame whenever nothing shown needs the arrays, judged at each fetch", async () => {
    const asked: [string, FramePart][] = [];
    let part: FramePart = "lean";
    const fetch = new FrameFetch("kestrineMeters", () => {}, (kind, p) => (asked.push([kind, p]), Promise.resolve({})), undefined, () => part);
    fetch.ticket(1);
    await new Promise((r) => setTimeout(r, 0));
    part = "whole";
    fetch.ticket(2);
    await new Promise((r) => setTimeout(r, 0));
    part = "nowave";
    fetch.ticket(3);
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([
      ["kestrineMeters", "lean"],
      ["kestrineMeters", "whole"],
      ["kestrineMeters", "nowave"],
    ]);
  });

  it("hands each frame on with the number of the newest ticket when its fetch began", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const delivered: [unknown, number | null][] = [];
    const fetch = new FrameFetch("kestrineMeters", (p, n) => delivered.push([p, n]), () => new Promise((resolve) => answers.push(resolve)));
    fetch.ticket(7);
    fetch.ticket(8);
    fetch.ticket(9);
    answers[0]({ rmsL: 0.1 });
    await new Promise((r) => setTimeout(r, 0));
    answers[1]({ rmsL: 0.2 });
    await new Promise((r) => setTimeout(r, 0));
    fetch.ticket();
    answers[2]({ rmsL: 0.3 });
    await new Promise((r) => setTimeout(r, 0));
    // Frame 8 was replaced by 9 before it was fetched; a ticket without a number keeps the last.
    expect(delivered).toEqual([[{ rmsL: 0.1 }, 7], [{ rmsL: 0.2 }, 9], [{ rmsL: 0.3 }, 9]]);
  });

  it("drops a frame that cannot be read and goes on with the next ticket", async () => {
    const delivered: unknown[] = [];
    let n = 0;
    const fetch = new FrameFetch("kestrineSpectrum", (p) => delivered.push(p), () => (++n === 1 ? Promise.reject(new Error("gone")) : Promise.resolve({ n })));
    fetch.ticket();
    await new Promise((r) => setTimeout(r, 0));
    fetch.ticket();
    await new Promise((r) => setTimeout(r, 0));
    expect(delivered).toEqual([{ n: 2 }]);
  });

  describe("with a least gap between fetches", () => {
    afterEach(() => vi.useRealTimers());

    // Tickets every 60 ms for a second, each fetch answered at once: when each fetch starts.
    const startsFor = async (gap: number) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
      const starts: number[] = [];
      const delivered: unknown[] = [];
      let n = 0;
      const fetch = new FrameFetch("kestrineSpectrum", (p) => delivered.push(p), () => {
        starts.push(performance.now());
        return Promise.resolve({ n: ++n });
      }, () => gap);
      for (let t = 0; t <= 960; t += 60) {
        fetch.ticket();
        await vi.advanceTimersByTimeAsync(60);
      }
      await vi.advanceTimersByTimeAsync(1000);
      return { starts, delivered };
    };

    it.each([
      [0, 60],
      [150, 150],
    ])("gap %i ms: fetches start at least %i ms apart, and the last ticket still fetches", async (gap, apart) => {
      const { starts, delivered } = await startsFor(gap);
      const gaps = starts.slice(1).map((t, i) => t - starts[i]);
      expect(Math.min(...gaps)).toBeGreaterThanOrEqual(apart);
      expect(delivered.length).toBe(starts.length);
      // A ticket at 960 ms is answered by a fetch at or after it, within the gap.
      expect(starts.at(-1)!).toBeGreaterThanOrEqual(960 - apart);
      expect(starts.at(-1)!).toBeLessThanOrEqual(960 + Math.max(gap, 0));
    });

    it("a gap that falls to nothing lets the next ticket fetch at once", async () => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
      let gap = 150;
      const starts: number[] = [];
      const fetch = new FrameFetch("kestrineSpectrum", () => {}, () => {
        starts.push(performance.now());
        return Promise.resolve({});
      }, () => gap);
      fetch.ticket();
      await vi.advanceTimersByTimeAsync(200);
      gap = 0;
      fetch.ticket();
      await vi.advanceTimersByTimeAsync(10);
      fetch.ticket();
      await vi.advanceTimersByTimeAsync(0);
      expect(starts.map((t) => t - starts[0])).toEqual([0, 200, 210]);
    });
  });
});
