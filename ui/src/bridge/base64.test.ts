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

  it.each([[""], [null], [undefined], [42], [["AACAPw=="]], ["not base64!"], ["%%%%"]])("%j gives nothing", (input) => {
    expect(decodeFloats(input)).toBeNull();
  });

  it("round-trips what the preview encodes", () => {
    const values = [0, -140, 12.5, Math.fround(Math.PI)];
    expect(Array.from(decodeFloats(encodeFloats(values))!)).toEqual(values);
    expect(encodeFloats([])).toBe("");
  });
});
