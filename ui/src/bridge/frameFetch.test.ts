import { afterEach, describe, expect, it, vi } from "vitest";
import { FrameFetch, fetchingSource, isTicket, STREAM_LEAD_MS, type Fetched, type FramePart, type FrameSource } from "./frameFetch";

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
    const fetch = new FrameFetch("kestrineMeters", (p) => delivered.push(p), fetchingSource(() => {
      fetches++;
      return new Promise((resolve) => answers.push(resolve));
    }));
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
    const fetch = new FrameFetch("kestrineMeters", () => {}, fetchingSource((kind, p) => (asked.push([kind, p]), Promise.resolve({}))), undefined, () => part);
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
    const fetch = new FrameFetch("kestrineMeters", (p, n) => delivered.push([p, n]), fetchingSource(() => new Promise((resolve) => answers.push(resolve))));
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
    const fetch = new FrameFetch("kestrineSpectrum", (p) => delivered.push(p), fetchingSource(() => (++n === 1 ? Promise.reject(new Error("gone")) : Promise.resolve({ n }))));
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
      const fetch = new FrameFetch("kestrineSpectrum", (p) => delivered.push(p), fetchingSource(() => {
        starts.push(performance.now());
        return Promise.resolve({ n: ++n });
      }), () => gap);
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
      const fetch = new FrameFetch("kestrineSpectrum", () => {}, fetchingSource(() => {
        starts.push(performance.now());
        return Promise.resolve({});
      }), () => gap);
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

  describe("from a source that waits for each next frame", () => {
    afterEach(() => vi.useRealTimers());

    // The editor's ticks every 33 ms: at each it makes a frame (numbered from 1) while an ask
    // waits, as the editor does, and answers it. Some frames cannot be read.
    function editor(unreadable: number[] = []) {
      const asks: { at: number; after: number }[] = [];
      let made = 0;
      let waiting: { after: number; answer: (f: Fetched) => void } | null = null;
      const source: FrameSource = {
        streams: () => true,
        take: (_kind, _part, after) => {
          asks.push({ at: performance.now(), after });
          return new Promise((answer) => (waiting = { after, answer }));
        },
      };
      const tick = () => {
        if (!waiting) return;
        const w = waiting;
        waiting = null;
        made = Math.max(made, w.after) + 1;
        w.answer({ payload: unreadable.includes(made) ? null : { n: made }, number: made });
      };
      return { source, asks, tick };
    }

    const run = async (gap: number, unreadable: number[] = []) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
      const e = editor(unreadable);
      const delivered: [unknown, number | null][] = [];
      const deliveredAt: number[] = [];
      const fetch = new FrameFetch("kestrineMeters", (p, n) => (delivered.push([p, n]), deliveredAt.push(performance.now())), e.source, () => gap);
      fetch.ticket(); // the first ask; no more tickets after it
      for (let i = 0; i < 30; i++) {
        await vi.advanceTimersByTimeAsync(1000 / 30);
        e.tick();
      }
      await vi.advanceTimersByTimeAsync(0);
      return { ...e, delivered, deliveredAt };
    };

    it("asks again as soon as each frame is in, for the one after it, and takes every frame made", async () => {
      const { asks, delivered } = await run(0);
      expect(delivered.map(([, n]) => n)).toEqual(Array.from({ length: 30 }, (_, i) => i + 1));
      expect(delivered[4]).toEqual([{ n: 5 }, 5]);
      expect(asks.map((a) => a.after)).toEqual(Array.from({ length: 31 }, (_, i) => i));
    });

    it("with a gap of 100 ms takes a frame every 100 ms, asking a little before each is made", async () => {
      const { asks, deliveredAt } = await run(100);
      expect(deliveredAt).toHaveLength(10);
      for (const [i, at] of deliveredAt.slice(1).entries()) expect(at - deliveredAt[i]).toBeCloseTo(100, 3);
      // The timers keep whole milliseconds.
      for (const [i, a] of asks.slice(1).entries()) expect(Math.abs(a.at - deliveredAt[i] - (100 - STREAM_LEAD_MS))).toBeLessThan(1);
    });

    it("does not ask again for a frame it could not read", async () => {
      const { asks, delivered } = await run(0, [3, 4]);
      expect(delivered.map(([, n]) => n)).toEqual([1, 2, ...Array.from({ length: 26 }, (_, i) => i + 5)]);
      expect(asks.map((a) => a.after)).toEqual(Array.from({ length: 31 }, (_, i) => i));
    });
  });
});
