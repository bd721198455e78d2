import { describe, expect, it } from "vitest";
import { FrameFetch, isTicket } from "./frameFetch";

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
});
