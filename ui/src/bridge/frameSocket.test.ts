import { describe, expect, it } from "vitest";
import { RECONNECT_MS, socketSource } from "./frameSocket";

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
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.();
  }
}

const URL = "ws://127.0.0.1:40123/frames?token=abc";
const settle = () => new Promise((r) => setTimeout(r, 0));

/** The program's answer: "KFN1", the number (64-bit little-endian), the kind's length, the kind, padding, the frame's JSON. */
function answerOf(kind: string, number: number, frame: unknown): ArrayBuffer {
  const name = new TextEncoder().encode(kind);
  const body = new TextEncoder().encode(JSON.stringify(frame));
  const at = (16 + name.length + 3) & ~3;
  const out = new Uint8Array(at + body.length);
  out.set([0x4b, 0x46, 0x4e, 0x31]);
  const view = new DataView(out.buffer);
  view.setUint32(4, number % 2 ** 32, true);
  view.setUint32(8, Math.floor(number / 2 ** 32), true);
  view.setUint32(12, name.length, true);
  out.set(name, 16);
  out.set(body, at);
  return out.buffer;
}

function harness(address: unknown = { url: URL }) {
  const sockets: FakeSocket[] = [];
  const fetched: string[] = [];
  let clock = 0;
  const source = socketSource(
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
  const take = (kind: string, part: "whole" | "lean" | "nowave" = "whole", after = 0) => source.take(kind, part, after);
  return { source, take, sockets, fetched, advance: (ms: number) => (clock += ms) };
}

const fetchedFrame = (kind: string) => ({ payload: { fetched: kind }, number: null });

describe("frames over the frame socket", () => {
  it("fetches until the socket opens, then asks it for the next frame of each kind and matches the answers by kind", async () => {
    const h = harness();
    expect(await h.take("kestrineMeters")).toEqual(fetchedFrame("kestrineMeters"));
    expect(h.source.streams()).toBe(false);
    await settle();
    expect(h.sockets.map((s) => s.url)).toEqual([URL]);
    h.sockets[0].open();
    await settle();
    expect(h.source.streams()).toBe(true);

    const meters = h.take("kestrineMeters", "lean", 41);
    const spectrum = h.take("kestrineSpectrum", "whole", 2 ** 33);
    expect(h.sockets[0].sent).toEqual(["kestrineMeters?lean 41", `kestrineSpectrum ${2 ** 33}`]);
    const names = ["Élodie", "東京", "🎧", "مرحبا"];
    // Answered in the order the frames come, not the order asked.
    h.sockets[0].answer(answerOf("kestrineSpectrum", 2 ** 33 + 5, { names }));
    h.sockets[0].answer(answerOf("kestrineMeters", 42, { name: names[3] }));
    expect(await spectrum).toEqual({ payload: { names }, number: 2 ** 33 + 5 });
    expect(await meters).toEqual({ payload: { name: names[3] }, number: 42 });
    expect(h.fetched).toEqual(["kestrineMeters"]);
    expect(h.sockets[0].readyState).toBe(1);
  });

  it.each([
    ["an answer for a kind nobody asked for", answerOf("kestrineSpectrum", 3, {})],
    ["a message that is not an answer", new TextEncoder().encode('{"rmsL":0.1}').buffer as ArrayBuffer],
  ])("closes the socket on %s and fetches what it owed", async (_, message) => {
    const h = harness();
    await h.take("kestrineMeters");
    await settle();
    h.sockets[0].open();
    await settle();
    const owed = h.take("kestrineMeters", "nowave", 7);
    h.sockets[0].answer(message);
    expect(await owed).toEqual(fetchedFrame("kestrineMeters"));
    expect(h.sockets[0].readyState).toBe(3);
    expect(h.source.streams()).toBe(false);
  });

  it("fetches what a closing socket still owed, and connects again a while later", async () => {
    const h = harness();
    await h.take("kestrineMeters");
    await settle();
    h.sockets[0].open();
    await settle();
    const owed = h.take("kestrineSpectrum");
    h.sockets[0].close();
    expect(await owed).toEqual(fetchedFrame("kestrineSpectrum"));

    await h.take("kestrineMeters");
    await settle();
    expect(h.sockets).toHaveLength(1); // not before the wait is over
    h.advance(RECONNECT_MS);
    await h.take("kestrineMeters");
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
      await h.take("kestrineMeters");
      await settle();
      h.advance(RECONNECT_MS);
    }
    expect(h.sockets).toHaveLength(0);
    expect(h.fetched).toHaveLength(3);
  });

  it("fetches when the socket does not open", async () => {
    const h = harness();
    await h.take("kestrineMeters");
    await settle();
    h.sockets[0].onerror?.();
    await settle();
    expect(await h.take("kestrineMeters")).toEqual(fetchedFrame("kestrineMeters"));
  });
});
