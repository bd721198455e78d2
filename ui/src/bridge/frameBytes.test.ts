import { describe, expect, it } from "vitest";
import { decodeFloats } from "./base64";
import { readFrameBody } from "./frameBytes";

/** A body laid out as the program writes it: "KFB1", length, text, padding, floats. */
function body(text: string, floats: number[], extra: { length?: number; cut?: number } = {}): ArrayBuffer {
  const utf8 = new TextEncoder().encode(text);
  const floatsAt = (8 + utf8.length + 3) & ~3;
  const out = new ArrayBuffer(floatsAt + floats.length * 4);
  const view = new DataView(out);
  new Uint8Array(out).set([0x4b, 0x46, 0x42, 0x31]);
  view.setUint32(4, extra.length ?? utf8.length, true);
  new Uint8Array(out).set(utf8, 8);
  floats.forEach((f, i) => view.setFloat32(floatsAt + i * 4, f, true));
  return out.slice(0, out.byteLength - (extra.cut ?? 0));
}

const names = ["Crème brûlée", "低音 🎸", "שלום עולם", "QUJDRA=="];

describe("readFrameBody", () => {
  it("gives the arrays as floats over the body and every other value as it was", () => {
    const text = JSON.stringify({
      wave: { f32: [0, 3] },
      peerTraces: names.map((name, i) => ({ name, bands: { f32: [3 + i, 1] } })),
      ref: "",
      chroma: [0.5, 0.25],
    });
    const frame = readFrameBody(body(text, [0.5, -0.25, 1e-45, 1, 2, 3, 4])) as Record<string, unknown>;
    expect(Array.from(frame.wave as Float32Array)).toEqual([0.5, -0.25, Math.fround(1e-45)]);
    const traces = frame.peerTraces as { name: string; bands: Float32Array }[];
    expect(traces.map((t) => t.name)).toEqual(names);
    expect(traces.map((t) => Array.from(t.bands))).toEqual([[1], [2], [3], [4]]);
    expect(frame.ref).toBe("");
    expect(frame.chroma).toEqual([0.5, 0.25]);
    // The page's decoder takes them as they are.
    expect(decodeFloats(frame.wave)).toBe(frame.wave);
  });

  it.each([
    ["a reference past the floats", JSON.stringify({ avg: { f32: [1, 2] } }), [1, 2], {}, { avg: null }],
    ["an empty reference", JSON.stringify({ avg: { f32: [0, 0] } }), [1], {}, { avg: null }],
    ["an object that only looks like one", JSON.stringify({ avg: { f32: [0, 1], more: 1 } }), [1], {}, { avg: { f32: [0, 1], more: 1 } }],
    ["a negative place", JSON.stringify({ avg: { f32: [-1, 1] } }), [1], {}, { avg: { f32: [-1, 1] } }],
    ["a text longer than the body", JSON.stringify({ a: 1 }), [], { length: 400 }, null],
    ["a text cut short", JSON.stringify({ name: "低音" }), [], { cut: 5 }, null],
  ] as const)("reads %s safely", (_label, text, floats, extra, expected) => {
    const frame = readFrameBody(body(text, [...floats], extra));
    if (expected === null) expect(frame).toBeNull();
    else expect(JSON.parse(JSON.stringify(frame))).toEqual(expected);
  });

  it("reads a body of plain JSON text, and gives null for one that is neither", () => {
    const plain = new TextEncoder().encode(JSON.stringify({ name: names[1], avg: "AACAPw==" }));
    expect(readFrameBody(plain.buffer as ArrayBuffer)).toEqual({ name: names[1], avg: "AACAPw==" });
    expect(readFrameBody(new TextEncoder().encode("KFB").buffer as ArrayBuffer)).toBeNull();
    expect(readFrameBody(new ArrayBuffer(0))).toBeNull();
  });
});
