/**
 * Float arrays arrive as Base64 text of little-endian 32-bit floats.
 * Returns null for anything that is not decodable text; extra bytes past the last whole float are ignored.
 */
export function decodeFloats(value: unknown): Float32Array | null {
  if (typeof value !== "string" || value.length === 0) return null;
  let binary: string;
  try {
    binary = atob(value);
  } catch {
    return null;
  }
  const count = Math.floor(binary.length / 4);
  const bytes = new Uint8Array(count * 4);
  for (let i = 0; i < bytes.length; i++) bytes[i] = binary.charCodeAt(i);
  const view = new DataView(bytes.buffer);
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
