// Frames over the program's frame socket. A fetched frame costs the web view a request through
// its host process each time; over one WebSocket to the program a frame is one message. The page
// asks for a kind by name (with "?lean" or "?nowave" for part of the frame) and the answers come
// back in the order asked, an empty one where there is no frame. The page learns where the
// socket listens from one of its own resources; where there is none (a preview, a browser test)
// or the socket cannot be reached, frames are fetched as before, and nothing waits on a socket
// that closes: what it still owed is fetched instead.
import { readFrameBody } from "./frameBytes";
import { fetchFromBackend, frameAsk, type Fetcher, type FramePart } from "./frameFetch";
import { isObject } from "./read";
import { countSocketFrame } from "./renderStats";

/** Where the program says its frame socket listens. */
export const SOCKET_ADDRESS_PATH = "./frames/socket";
/** After the socket closed, the wait before connecting again. */
export const RECONNECT_MS = 2000;

// WebSocket.OPEN, which not every place the page's code runs defines.
const OPEN = 1;

interface Ask {
  answer(body: ArrayBuffer | null): void;
  fail(): void;
}

/** One open socket: asks sent, answers matched to them in order. */
class OpenSocket {
  private readonly waiting: Ask[] = [];
  private closed = false;

  constructor(
    private readonly socket: WebSocket,
    private readonly onClosed: () => void,
  ) {
    socket.binaryType = "arraybuffer";
    socket.onmessage = (e: MessageEvent) => {
      const ask = this.waiting.shift();
      ask?.answer(e.data instanceof ArrayBuffer && e.data.byteLength > 0 ? e.data : null);
    };
    socket.onclose = () => this.close();
    socket.onerror = () => this.close();
  }

  get usable(): boolean {
    return !this.closed && this.socket.readyState === OPEN;
  }

  ask(kind: string, part: FramePart): Promise<ArrayBuffer | null> {
    return new Promise((answer, fail) => {
      this.waiting.push({ answer, fail: () => fail(new Error("The frame socket closed.")) });
      this.socket.send(frameAsk(kind, part));
    });
  }

  private close(): void {
    if (this.closed) return;
    this.closed = true;
    for (const ask of this.waiting.splice(0)) ask.fail();
    this.onClosed();
  }
}

export type SocketMaker = (url: string) => WebSocket;

/**
 * A fetcher that asks the frame socket once it is open and fetches meanwhile, or for good where
 * the program names no socket. `readAddress` and `makeSocket` are the page's own unless a test
 * gives others.
 */
export function socketFetcher(
  readAddress: () => Promise<unknown> = readSocketAddress,
  makeSocket: SocketMaker = (url) => new WebSocket(url),
  fetchFrame: Fetcher = fetchFromBackend,
  now: () => number = () => performance.now(),
): Fetcher {
  let socket: OpenSocket | null = null;
  let connecting = false;
  let noSocket = false;
  let retryAt = -Infinity;

  const connect = async () => {
    connecting = true;
    try {
      const address = await readAddress();
      const url = isObject(address) && typeof address.url === "string" ? address.url : null;
      if (!url || !url.startsWith("ws://127.0.0.1:")) {
        noSocket = true;
        return;
      }
      const ws = makeSocket(url);
      await new Promise<void>((opened, failed) => {
        ws.onopen = () => opened();
        ws.onerror = () => failed(new Error("The frame socket did not open."));
        ws.onclose = () => failed(new Error("The frame socket did not open."));
      });
      socket = new OpenSocket(ws, () => {
        socket = null;
        retryAt = now() + RECONNECT_MS;
      });
    } catch {
      retryAt = now() + RECONNECT_MS;
    } finally {
      connecting = false;
    }
  };

  return async (kind, part) => {
    if (socket?.usable) {
      try {
        const body = await socket.ask(kind, part);
        if (!body) return null;
        countSocketFrame();
        return readFrameBody(body);
      } catch {
        return fetchFrame(kind, part);
      }
    }
    if (!noSocket && !connecting && now() >= retryAt) void connect();
    return fetchFrame(kind, part);
  };
}

async function readSocketAddress(): Promise<unknown> {
  const reply = await fetch(SOCKET_ADDRESS_PATH, { cache: "no-store" });
  return reply.ok ? reply.json() : null;
}
