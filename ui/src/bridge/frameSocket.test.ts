import { describe, expect, it } from "vitest";
import { RECONNECT_MS, socketFetcher } from "./frameSocket";

// A WebSocket the test drives: it records what the page sends and opens, answers or closes when told.
class FakeSocket {
  readyState = 0;
  binaryType = "blob";
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(text);
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  answer(data: ArrayBuffer) {
    this.onmessage?.({ data });
  }
  close() {
    this.readyState = 3;
    this.onclose?.();
  }
}

const URL = "ws://127.0.0.1:40123/frames?token=abc";
const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;
const settle = () => new Promise((r) => setTimeout(r, 0));

function harness(address: unknown = { url: URL }) {
  const sockets: FakeSocket[] = [];
  const fetched: string[] = [];
  let clock = 0;
  const fetcher = socketFetcher(
    async () => address,
    (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s as unknown as WebSocket;
    },
    async (kind, part) => {
      fetched.push(part === "whole" ? kind : `${kind}?${part}`);
      return { fetched: kind };
    },
    () => clock,
  );
  return { fetcher, sockets, fetched, advance: (ms: number) => (clock += ms) };
}

describe("frames over the frame socket", () => {
  it("fetches until the socket opens, then asks over it and matches the answers in order, byte for byte", async () => {
    const h = harness();
    expect(await h.fetcher("kestrineMeters", "whole")).toEqual({ fetched: "kestrineMeters" });
    await settle();
    expect(h.sockets.map((s) => s.url)).toEqual([URL]);
    h.sockets[0].open();
    await settle();

    const meters = h.fetcher("kestrineMeters", "lean");
    const spectrum = h.fetcher("kestrineSpectrum", "whole");
    const withoutWave = h.fetcher("kestrineMeters", "nowave");
    expect(h.sockets[0].sent).toEqual(["kestrineMeters?lean", "kestrineSpectrum", "kestrineMeters?nowave"]);
    const names = ["Élodie", "東京", "🎧", "مرحبا"];
    h.sockets[0].answer(bytes(JSON.stringify({ names })));
    h.sockets[0].answer(new ArrayBuffer(0));
    h.sockets[0].answer(bytes(JSON.stringify({ name: names[3] })));
    expect(await meters).toEqual({ names });
    expect(await spectrum).toBeNull(); // no frame of that kind yet
    expect(await withoutWave).toEqual({ name: names[3] });
    expect(h.fetched).toEqual(["kestrineMeters"]);
  });

  it("fetches what a closing socket still owed, and connects again a while later", async () => {
    const h = harness();
    await h.fetcher("kestrineMeters", "whole");
    await settle();
    h.sockets[0].open();
    await settle();
    const owed = h.fetcher("kestrineSpectrum", "whole");
    h.sockets[0].close();
    expect(await owed).toEqual({ fetched: "kestrineSpectrum" });

    await h.fetcher("kestrineMeters", "whole");
    await settle();
    expect(h.sockets).toHaveLength(1); // not before the wait is over
    h.advance(RECONNECT_MS);
    await h.fetcher("kestrineMeters", "whole");
    await settle();
    expect(h.sockets).toHaveLength(2);
    expect(h.fetched).toEqual(["kestrineMeters", "kestrineSpectrum", "kestrineMeters", "kestrineMeters"]);
  });

  it.each([
    ["no address (a preview, a browser test)", null],
    ["an address off this machine", { url: "ws://example.org:80/frames?token=abc" }],
    ["an address that is not text", { url: 42 }],
  ])("only fetches with %s", async (_, address) => {
    const h = harness(address);
    for (let i = 0; i < 3; i++) {
      await h.fetcher("kestrineMeters", "whole");
      await settle();
      h.advance(RECONNECT_MS);
    }
    expect(h.sockets).toHaveLength(0);
    expect(h.fetched).toHaveLength(3);
  });

  it("fetches when the socket does not open", async () => {
    const h = harness();
    await h.fetcher("kestrineMeters", "whole");
    await settle();
    h.sockets[0].onerror?.();
    await settle();
    expect(await h.fetcher("kestrineMeters", "whole")).toEqual({ fetched: "kestrineMeters" });
  });
});
