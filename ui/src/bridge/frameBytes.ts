// A frame received from the program: its JSON text, with the float arrays carried after it as
// 16-bit floats rather than as Base64 inside it (a quarter of the bytes, no Base64 decoding).
//
//   "KFB2", the text's length (32-bit little-endian), the text, zero bytes up to a multiple of
//   four, then IEEE 754 halves, 16-bit little-endian. In the text an array is {"f16": [first, count]}.
//
// A body that is plain JSON text is read as such.
import { isObject } from "./read";

const MAGIC = [0x4b, 0x46, 0x42, 0x32]; // "KFB2"
const HEADER_BYTES = 8;
const utf8 = new TextDecoder();

let halfValues: Float32Array | null = null;

/** Every half's value, by its bits. */
function halfTable(): Float32Array {
  if (halfValues) return halfValues;
  const table = new Float32Array(65536);
  for (let bits = 0; bits < 65536; bits++) {
    const sign = bits & 0x8000 ? -1 : 1;
    const exponent = (bits >> 10) & 0x1f;
    const fraction = bits & 0x3ff;
    if (exponent === 0) table[bits] = sign * fraction * 2 ** -24;
    else if (exponent === 31) table[bits] = fraction ? NaN : sign * Infinity;
    else table[bits] = sign * (1024 + fraction) * 2 ** (exponent - 25);
  }
  return (halfValues = table);
}

function isHalvesRef(value: unknown): value is { f16: [number, number] } {
  if (!isObject(value)) return false;
  const ref = value.f16;
  return Array.isArray(ref) && ref.length === 2 && Object.keys(value).length === 1 && ref.every((n) => Number.isInteger(n) && n >= 0);
}

/** The frame in the body (from `offset` on), its arrays as Float32Arrays; null when it cannot be read. */
export function readFrameBody(body: ArrayBuffer, offset = 0): unknown {
  const bytes = new Uint8Array(body, offset);
  if (!MAGIC.every((b, i) => bytes[i] === b)) {
    try {
      return JSON.parse(utf8.decode(bytes));
    } catch {
      return null;
    }
  }
  if (bytes.length < HEADER_BYTES) return null;
  const textLength = new DataView(body, offset).getUint32(4, true);
  if (HEADER_BYTES + textLength > bytes.length) return null;
  const valuesAt = (HEADER_BYTES + textLength + 3) & ~3;
  const valueCount = Math.max(0, Math.floor((bytes.length - valuesAt) / 2));
  const values = (first: number, count: number): Float32Array | null => {
    if (count === 0 || first + count > valueCount) return null;
    const table = halfTable();
    const out = new Float32Array(count);
    for (let i = 0, at = valuesAt + first * 2; i < count; i++, at += 2) out[i] = table[bytes[at] | (bytes[at + 1] << 8)];
    return out;
  };
  try {
    return JSON.parse(utf8.decode(bytes.subarray(HEADER_BYTES, HEADER_BYTES + textLength)), (_key, value: unknown) =>
      isHalvesRef(value) ? values(value.f16[0], value.f16[1]) : value,
    );
  } catch {
    return null;
  }
}
