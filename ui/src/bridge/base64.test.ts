import { describe, expect, it } from "vitest";
import { decodeFloats, encodeFloats } from "./base64";

// Expected texts made with Python's base64 and struct ('<f' little-endian floats).
describe("decodeFloats", () => {
  it.each([
    ["AACAPwAAAEA=", [1, 2]],
    ["AADAPwAAUMABAg==", [1.5, -3.25]], // 10 bytes: the last two are ignored
    ["AAAAvwAAgD5vEoM6", [-0.5, 0.25, Math.fround(1e-3)]],
  ])("%s decodes to %j", (input, expected) => {
    expect(Array.from(decodeFloats(input)!)).toEqual(expected);
  });

  it.each([
    [""], [null], [undefined], [42], [["AACAPw=="]], ["not base64!"], ["%%%%"],
    // Characters outside the alphabet, in a whole group, in the padded tail, and past 127
    // (a Latin-1 letter, a CJK one, an emoji outside the BMP, Hebrew).
    ["AACAP-AA"], ["AACAPwA*"], ["AACAPwé="], ["AACA好AA"], ["AACAP😀A"], ["AACAPwאA"], ["AA=APwAA"], ["===="],
  ])("%j gives nothing", (input) => {
    expect(decodeFloats(input)).toBeNull();
  });

  it("reads every byte as Node's own Base64 decoder does, for every length of tail", () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) & 255;
    for (let length = 4; length <= 64; length++) {
      const bytes = Buffer.from(Array.from({ length }, next));
      const decoded = decodeFloats(bytes.toString("base64"))!;
      const whole = Math.floor(length / 4);
      const expected = Array.from({ length: whole }, (_, i) => bytes.readFloatLE(i * 4));
      expect(Array.from(decoded), `length ${length}`).toEqual(expected);
    }
  });

  it("round-trips what the preview encodes", () => {
    const values = [0, -140, 12.5, Math.fround(Math.PI)];
    expect(Array.from(decodeFloats(encodeFloats(values))!)).toEqual(values);
    expect(encodeFloats([])).toBe("");
  });
});
