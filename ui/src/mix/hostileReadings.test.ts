// Readings files of other instances as a damaged disk or a hostile program may leave them: each
// is left out like an unreadable file, or read with its unusable values at their defaults, and
// none stops the others from being read.
import { describe, expect, it } from "vitest";
import type { FilesApi, SharedFolder } from "../bridge/files";
import { liveReadings } from "./readings";
import { sourceFromReadings } from "./sources";

const NOW = 1_700_000_000_000;

function filesOf(live: Record<string, string>): FilesApi {
  return {
    list: async (folder: SharedFolder) => (folder === "live" ? Object.keys(live) : []),
    read: async (folder: SharedFolder, name: string) => (folder === "live" ? (live[name] ?? null) : null),
    write: async () => {},
    remove: async () => {},
  };
}

const nested = (open: string, close: string, depth: number) => open.repeat(depth) + close.repeat(depth);
const good = (instance: string) =>
  JSON.stringify({ instance, updated: NOW - 100, meters: { crestDb: 9, correlation: 0.5 }, thirds: [{ hz: 1000, db: -20, l: -21, r: -22 }] });
// The bytes of invalid UTF-8 as the page receives them: decoded with replacement characters.
const invalidUtf8 = new TextDecoder("utf-8").decode(new Uint8Array([0xff, 0xfe, 0x7b, 0x22, 0xc3, 0x28, 0x22, 0x3a, 0x31, 0x7d]));

describe("damaged and hostile readings files", () => {
  const cases: { what: string; text: string; kept: boolean }[] = [
    { what: "truncated", text: good("Cut").slice(0, 30), kept: false },
    { what: "deeply nested arrays", text: nested("[", "]", 100_000), kept: false },
    { what: "deeply nested objects", text: nested('{"a":', "}", 100_000).replace('{"a":}', '{"a":1}'), kept: false },
    { what: "unclosed brackets", text: "[".repeat(65_535), kept: false },
    { what: "invalid UTF-8", text: invalidUtf8, kept: false },
    { what: "an updated time that is not finite", text: good("Forever").replace(/"updated":\d+/, '"updated":1e999'), kept: false },
    { what: "an updated time as text", text: good("Text time").replace(/"updated":(\d+)/, '"updated":"$1"'), kept: false },
    { what: "oversized but whole", text: JSON.stringify({ instance: "Big", updated: NOW - 100, pad: "x".repeat(5_000_000) }), kept: true },
  ];

  it.each(cases)("$what", async ({ text, kept }) => {
    const api = filesOf({ "a-1.json": good("Basse été 音 שלום 🎸"), "b-2.json": text });
    const readings = await liveReadings(api, () => NOW);
    const names = readings.map((r) => r.instance);
    expect(names).toContain("Basse été 音 שלום 🎸");
    expect(names.length).toBe(kept ? 2 : 1);
  });

  it("reads wrong types and numbers that are not finite as their defaults", () => {
    const source = sourceFromReadings({
      instance: 5,
      meters: { crestDb: "9", correlation: Infinity, lufs: { short: -Infinity, momentary: -14 }, harsh: [1, 2] },
      thirds: [{ hz: Infinity, db: -3 }, { hz: 1000, db: "loud", l: null, r: -Infinity }, "x"],
      dynamics: { name: "sub" },
    });
    expect(source.name).toBe("");
    expect(source.crestDb).toBeUndefined();
    expect(source.correlation).toBeUndefined();
    expect(source.lufs).toEqual({ momentary: -14 });
    expect(source.harsh).toBeUndefined();
    expect(source.thirds).toEqual([{ hz: 1000, db: -140, l: -140, r: -140 }]);
    expect(source.dynamics).toBeUndefined();
  });
});
