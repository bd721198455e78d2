// Frames over the program's frame socket. A fetched frame costs the web view a request through
// its host process each time, and the event that tells of it a script; over one WebSocket to the
// program a frame is one message. The page asks for the next frame of a kind by name (with
// "?lean" or "?nowave" for part of the frame) and the number of the last it has; the ask waits
// there until the program has a newer frame, and the answer names its kind and number. While the
// page asks there the program sends no events for that kind. The page learns where the socket
// listens from one of its own resources; where there is none (a preview, a browser test) or the
// socket cannot be reached, frames are fetched as before, and nothing waits on a socket that
// closes: what it still owed is fetched instead.
import { readFrameBody } from "./frameBytes";
import { fetchFromBackend, fetchingSource, frameAsk, type Fetcher, type FramePart, type FrameSource } from "./frameFetch";
import { isObject } from "./read";
import { countSocketFrame } from "./renderStats";

/** Where the program says its frame socket listens. */
export const SOCKET_ADDRESS_PATH = "./frames/socket";
/** After the socket closed, the wait before connecting again. */
export const RECONNECT_MS = 2000;

// WebSocket.OPEN, which not every place the page's code runs defines.
const OPEN = 1;

interface Answer {
  number: number;
  body: ArrayBuffer;
  /** Where the frame starts in `body`. */
  at: number;
}

interface Ask {
  answer(a: Answer): void;
  fail(): void;
}

const ANSWER_MAGIC = [0x4b, 0x46, 0x4e, 0x31]; // "KFN1"
const ascii = new TextDecoder();

/** An answer's kind and frame: "KFN1", the number (64-bit), the kind's length (32-bit), the kind, padding to four. */
function readAnswer(data: ArrayBuffer): { kind: string; answer: Answer } | null {
  const bytes = new Uint8Array(data);
  if (bytes.length < 16 || !ANSWER_MAGIC.every((b, i) => bytes[i] === b)) return null;
  const view = new DataView(data);
  const number = view.getUint32(4, true) + view.getUint32(8, true) * 2 ** 32;
  const kindLength = view.getUint32(12, true);
  const at = (16 + kindLength + 3) & ~3;
  if (at > bytes.length) return null;
  return { kind: ascii.decode(bytes.subarray(16, 16 + kindLength)), answer: { number, body: data, at } };
}

/** One open socket: asks sent, one waiting per kind, answers matched to them by kind. */
class OpenSocket {
  private readonly waiting = new Map<string, Ask>();
  private closed = false;

  constructor(
    private readonly socket: WebSocket,
    private readonly onClosed: () => void,
  ) {
    socket.binaryType = "arraybuffer";
    socket.onmessage = (e: MessageEvent) => {
      const read = e.data instanceof ArrayBuffer ? readAnswer(e.data) : null;
      const ask = read ? this.waiting.get(read.kind) : undefined;
      // Anything but an answer to an ask means the two sides no longer agree: start again.
      if (!read || !ask) {
        this.socket.close();
        this.close();
        return;
      }
      this.waiting.delete(read.kind);
      ask.answer(read.answer);
    };
    socket.onclose = () => this.close();
    socket.onerror = () => this.close();
  }

  get usable(): boolean {
    return !this.closed && this.socket.readyState === OPEN;
  }

  /** The first frame of the kind numbered above `after`, once the program has one. */
  next(kind: string, part: FramePart, after: number): Promise<Answer> {
    return new Promise((answer, fail) => {
      // The program keeps one ask per kind: a newer one replaces it.
      this.waiting.get(kind)?.fail();
      this.waiting.set(kind, { answer, fail: () => fail(new Error("The frame socket closed.")) });
      this.socket.send(`${frameAsk(kind, part)} ${Math.max(0, Math.floor(after))}`);
    });
  }

  private close(): void {
    if (this.closed) return;
    this.closed = true;
    for (const ask of this.waiting.values()) ask.fail();
    this.waiting.clear();
    this.onClosed();
  }
}

export type SocketMaker = (url: string) => WebSocket;

/**
 * A frame source that asks the frame socket once it is open and fetches meanwhile, or for good
 * where the program names no socket. `readAddress` and `makeSocket` are the page's own unless a
 * test gives others.
 */
export function socketSource(
  readAddress: () => Promise<unknown> = readSocketAddress,
  makeSocket: SocketMaker = (url) => new WebSocket(url),
  fetchFrame: Fetcher = fetchFromBackend,
  now: () => number = () => performance.now(),
): FrameSource {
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

  const fetching = fetchingSource(fetchFrame);

  return {
    take: async (kind, part, after) => {
      if (socket?.usable) {
        try {
          const answer = await socket.next(kind, part, after);
          countSocketFrame();
          return { payload: readFrameBody(answer.body, answer.at), number: answer.number };
        } catch {
          return fetching.take(kind, part, after);
        }
      }
      if (!noSocket && !connecting && now() >= retryAt) void connect();
      return fetching.take(kind, part, after);
    },
    streams: () => socket?.usable === true,
  };
}

async function readSocketAddress(): Promise<unknown> {
  const reply = await fetch(SOCKET_ADDRESS_PATH, { cache: "no-store" });
  return reply.ok ? reply.json() : null;
}
