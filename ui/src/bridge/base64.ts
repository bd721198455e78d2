/**
 * Float arrays arrive as Base64 text of little-endian 32-bit floats (or, in a fetched frame, as
 * floats already). Returns null for anything that is not decodable text; extra bytes past the
 * last whole float are ignored.
 */
export const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
const fromBase64 = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64;

// Each Base64 character's six bits, or -1 for a character outside the alphabet.
const SEXTETS = new Int8Array(128).fill(-1);
const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
for (let i = 0; i < ALPHABET.length; i++) SEXTETS[ALPHABET.charCodeAt(i)] = i;

/**
 * Decodes in one pass, four characters to three bytes, straight into the bytes the floats are
 * read from (no binary string in between). Null for text that is not plain padded Base64.
 */
function decodeBase64(text: string): Uint8Array | null {
  let end = text.length;
  if (end % 4 !== 0) return null;
  let padding = 0;
  while (padding < 2 && end > 0 && text.charCodeAt(end - 1) === 61 /* = */) {
    end--;
    padding++;
  }
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let o = 0;
  let bad = 0;
  let codes = 0;
  const whole = end - (end % 4);
  for (let i = 0; i < whole; i += 4) {
    const ca = text.charCodeAt(i);
    const cb = text.charCodeAt(i + 1);
    const cc = text.charCodeAt(i + 2);
    const cd = text.charCodeAt(i + 3);
    // A character past 127 folds onto the table; `codes` catches it after the loop.
    codes |= ca | cb | cc | cd;
    const a = SEXTETS[ca & 127];
    const b = SEXTETS[cb & 127];
    const c = SEXTETS[cc & 127];
    const d = SEXTETS[cd & 127];
    bad |= a | b | c | d; // negative once any character is outside the alphabet
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = n >> 16;
    out[o++] = (n >> 8) & 255;
    out[o++] = n & 255;
  }
  if (bad < 0 || codes > 127) return null;
  const rest = end - whole;
  if (rest > 0) {
    const sextet = (i: number) => (text.charCodeAt(i) > 127 ? -1 : SEXTETS[text.charCodeAt(i)]);
    const a = sextet(whole);
    const b = sextet(whole + 1);
    const c = rest === 3 ? sextet(whole + 2) : 0;
    if ((a | b | c) < 0) return null;
    const n = (a << 18) | (b << 12) | (c << 6);
    out[o++] = n >> 16;
    if (rest === 3) out[o] = (n >> 8) & 255;
  }
  return out;
}

function base64Bytes(text: string): Uint8Array {
  if (fromBase64) return fromBase64(text);
  const decoded = decodeBase64(text);
  if (decoded) return decoded;
  // Anything else (whitespace inside, say) goes the long way, which throws on what is not Base64.
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function decodeFloats(value: unknown): Float32Array | null {
  // A fetched frame's arrays come as floats already (see frameBytes.ts).
  if (value instanceof Float32Array) return value.length > 0 ? value : null;
  if (typeof value !== "string" || value.length === 0) return null;
  let bytes: Uint8Array;
  try {
    bytes = base64Bytes(value);
  } catch {
    return null;
  }
  const count = Math.floor(bytes.length / 4);
  if (littleEndian) {
    // Read the bytes in place when they are aligned (they are, fresh from the decoder).
    if (bytes.byteOffset % 4 === 0) return new Float32Array(bytes.buffer, bytes.byteOffset, count);
    return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + count * 4));
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset);
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) out[i] = view.getFloat32(i * 4, true);
  return out;
}

/** The inverse, used by the preview's synthetic frames and by tests. */
export function encodeFloats(values: ArrayLike<number>): string {
  if (values.length === 0) return "";
  const view = new DataView(new ArrayBuffer(values.length * 4));
  for (let i = 0; i < values.length; i++) view.setFloat32(i * 4, values[i], true);
  const bytes = new Uint8Array(view.buffer);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}
