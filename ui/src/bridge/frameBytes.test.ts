import { describe, expect, it } from "vitest";
import { decodeFloats } from "./base64";
import { readFrameBody } from "./frameBytes";

/** A body laid out as the program writes it: "KFB2", length, text, padding, halves (given by their bits). */
function body(text: string, halves: number[], extra: { length?: number; cut?: number } = {}): ArrayBuffer {
  const utf8 = new TextEncoder().encode(text);
  const valuesAt = (8 + utf8.length + 3) & ~3;
  const out = new ArrayBuffer(valuesAt + halves.length * 2);
  const view = new DataView(out);
  new Uint8Array(out).set([0x4b, 0x46, 0x42, 0x32]);
  view.setUint32(4, extra.length ?? utf8.length, true);
  new Uint8Array(out).set(utf8, 8);
  halves.forEach((h, i) => view.setUint16(valuesAt + i * 2, h, true));
  return out.slice(0, out.byteLength - (extra.cut ?? 0));
}

const names = ["Crème brûlée", "低音 🎸", "שלום עולם", "QUJDRA=="];

describe("readFrameBody", () => {
  // Halves by their bits, with their values: signs, subnormals, the normals' edges, infinities.
  const halves: [number, number][] = [
    [0x3800, 0.5],
    [0xb400, -0.25],
    [0x0001, 2 ** -24],
    [0x03ff, 1023 * 2 ** -24],
    [0x0400, 2 ** -14],
    [0x8000, -0],
    [0x2e66, 0.0999755859375],
    [0xd604, -96.25],
    [0xd860, -140],
    [0x7bff, 65504],
    [0xfbff, -65504],
    [0x7c00, Infinity],
    [0xfc00, -Infinity],
  ];

  it("gives the arrays as floats from their halves and every other value as it was", () => {
    const text = JSON.stringify({
      wave: { f16: [0, halves.length] },
      peerTraces: names.map((name, i) => ({ name, bands: { f16: [halves.length + i, 1] } })),
      ref: "",
      chroma: [0.5, 0.25],
    });
    const frame = readFrameBody(body(text, [...halves.map(([bits]) => bits), 0x3c00, 0x4000, 0x4200, 0x7e00])) as Record<string, unknown>;
    expect(frame.wave).toBeInstanceOf(Float32Array);
    expect(Array.from(frame.wave as Float32Array)).toEqual(halves.map(([, value]) => value));
    const traces = frame.peerTraces as { name: string; bands: Float32Array }[];
    expect(traces.map((t) => t.name)).toEqual(names);
    expect(traces.map((t) => Array.from(t.bands))).toEqual([[1], [2], [3], [NaN]]);
    expect(frame.ref).toBe("");
    expect(frame.chroma).toEqual([0.5, 0.25]);
    // The page's decoder takes them as they are.
    expect(decodeFloats(frame.wave)).toBe(frame.wave);
  });

  it.each([
    ["a reference past the values", JSON.stringify({ avg: { f16: [1, 2] } }), [0x3c00, 0x3c00], {}, { avg: null }],
    ["an empty reference", JSON.stringify({ avg: { f16: [0, 0] } }), [0x3c00], {}, { avg: null }],
    ["an object that only looks like one", JSON.stringify({ avg: { f16: [0, 1], more: 1 } }), [0x3c00], {}, { avg: { f16: [0, 1], more: 1 } }],
    ["a negative place", JSON.stringify({ avg: { f16: [-1, 1] } }), [0x3c00], {}, { avg: { f16: [-1, 1] } }],
    ["the last value cut in half", JSON.stringify({ avg: { f16: [0, 2] } }), [0x3c00, 0x3c00], { cut: 1 }, { avg: null }],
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
