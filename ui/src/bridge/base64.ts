/**
 * Float arrays arrive as Base64 text of little-endian 32-bit floats.
 * Returns null for anything that is not decodable text; extra bytes past the last whole float are ignored.
 */
const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
const fromBase64 = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64;

function base64Bytes(text: string): Uint8Array {
  if (fromBase64) return fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function decodeFloats(value: unknown): Float32Array | null {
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
