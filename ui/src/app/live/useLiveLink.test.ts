// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LinkStatus } from "../../bridge/liveRecords";

// The link's two status functions, answered by hand: each call waits until the test resolves it.
const pending: { action: string; resolve(s: LinkStatus | null): void }[] = [];
vi.mock("../../bridge/native", () => ({
  liveStatus: () => new Promise((resolve) => pending.push({ action: "status", resolve })),
  livePing: () => new Promise((resolve) => pending.push({ action: "ping", resolve })),
}));

const { useLiveLink, PING_MS, PING_OPEN_MS } = await import("./useLiveLink");

const status = (port: number) => ({ connected: false, installed: false, port }) as LinkStatus;
const flush = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  pending.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("the link's status", () => {
  it("asks at start, pings after, then every 6 s, every 2 s while the dialog is open", async () => {
    const { rerender } = renderHook(({ open }) => useLiveLink(open), { initialProps: { open: false } });
    expect(pending.map((p) => p.action)).toEqual(["status"]);
    pending[0].resolve(status(1));
    await flush();
    expect(pending.map((p) => p.action)).toEqual(["status", "ping"]);

    const pingsIn = async (ms: number) => {
      const before = pending.length;
      await act(async () => vi.advanceTimersByTime(ms));
      return pending.slice(before).filter((p) => p.action === "ping").length;
    };
    expect(await pingsIn(PING_MS * 2)).toBe(2);

    rerender({ open: true });
    expect(pending.at(-1)!.action).toBe("status"); // opening asks again
    pending.at(-1)!.resolve(status(2));
    await flush();
    expect(await pingsIn(PING_OPEN_MS * 3)).toBe(3);

    rerender({ open: false });
    pending.at(-1)!.resolve(status(3));
    await flush();
    expect(await pingsIn(PING_MS)).toBe(1);
  });

  it("keeps the newest answer: a slow earlier reply, or an empty one, changes nothing", async () => {
    const { result } = renderHook(() => useLiveLink(false));
    const first = pending[0];
    act(() => result.current.refresh());
    const second = pending[1];
    second.resolve(status(2000));
    await flush();
    expect(result.current.status?.port).toBe(2000);
    first.resolve(status(1000)); // the start-up answer arrives last
    await flush();
    expect(result.current.status?.port).toBe(2000);

    act(() => result.current.refresh());
    pending.at(-1)!.resolve(null);
    await flush();
    expect(result.current.status?.port).toBe(2000);

    act(() => result.current.take(status(3000)));
    expect(result.current.status?.port).toBe(3000);
  });
});
