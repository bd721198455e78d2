// A frame fetched from the program: its JSON text, with the float arrays carried as raw floats
// after it rather than as Base64 inside it (fewer bytes through the web view, no decoding here).
//
//   "KFB1", the text's length (32-bit little-endian), the text, zero bytes up to a multiple of
//   four, then 32-bit little-endian floats. In the text an array is {"f32": [first, count]}.
//
// A body that is plain JSON text is read as such.
import { littleEndian } from "./base64";
import { isObject } from "./read";

const MAGIC = [0x4b, 0x46, 0x42, 0x31]; // "KFB1"
const HEADER_BYTES = 8;
const utf8 = new TextDecoder();

function isFloatRef(value: unknown): value is { f32: [number, number] } {
  if (!isObject(value)) return false;
  const ref = value.f32;
  return Array.isArray(ref) && ref.length === 2 && Object.keys(value).length === 1 && ref.every((n) => Number.isInteger(n) && n >= 0);
}

/** The frame in the body, its arrays as Float32Arrays over the body's own bytes; null when it cannot be read. */
export function readFrameBody(body: ArrayBuffer): unknown {
  const bytes = new Uint8Array(body);
  if (!MAGIC.every((b, i) => bytes[i] === b)) {
    try {
      return JSON.parse(utf8.decode(bytes));
    } catch {
      return null;
    }
  }
  if (bytes.length < HEADER_BYTES) return null;
  const textLength = new DataView(body).getUint32(4, true);
  if (HEADER_BYTES + textLength > bytes.length) return null;
  const floatsAt = (HEADER_BYTES + textLength + 3) & ~3;
  const floatCount = Math.max(0, Math.floor((bytes.length - floatsAt) / 4));
  const floats = (first: number, count: number): Float32Array | null => {
    if (count === 0 || first + count > floatCount) return null;
    if (littleEndian) return new Float32Array(body, floatsAt + first * 4, count);
    const view = new DataView(body, floatsAt + first * 4, count * 4);
    return Float32Array.from({ length: count }, (_, i) => view.getFloat32(i * 4, true));
  };
  try {
    return JSON.parse(utf8.decode(bytes.subarray(HEADER_BYTES, HEADER_BYTES + textLength)), (_key, value: unknown) =>
      isFloatRef(value) ? floats(value.f32[0], value.f32[1]) : value,
    );
  } catch {
    return null;
  }
}
