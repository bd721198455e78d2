import { describe, expect, it } from "vitest";
import { competingZones } from "../../measures/zones";
import { leadText } from "./depthLogic";
import { zoneRows } from "./zoneRows";

const FLOOR = -140;
const BIN_HZ = 48000 / 2048;
/** A per-bin spectrum in dB from a level per frequency (the floor where it gives none). */
const spectrum = (at: (hz: number) => number | null) => Float32Array.from({ length: 1025 }, (_, k) => at(k * BIN_HZ) ?? FLOOR);
const flat = (db: number) => spectrum(() => db);
const only = (db: number, lo: number, hi: number) => spectrum((hz) => (hz >= lo && hz < hi ? db : null));
/** One bin at `db` near 40 Hz, in the Sub zone, and nothing else. */
const oneSubBin = (db: number) => spectrum((hz) => (Math.abs(hz - 40) < BIN_HZ / 2 ? db : null));

const playing = { mainRms: 0.1, refRms: 0.05 };

describe("competing zones against a reference with nothing to share", () => {
  it.each([
    { name: "a silent reference", main: flat(-40), ref: flat(FLOOR), levels: { mainRms: 0.1, refRms: 0 }, zones: [], note: "The reference is silent: there is nothing to compare." },
    { name: "a reference at the alerts' silence line", main: flat(-40), ref: flat(-110), levels: { mainRms: 0.1, refRms: 1e-5 }, zones: [], note: "The reference is silent: there is nothing to compare." },
    { name: "a silent spectrum behind a level that still reads", main: flat(-40), ref: flat(FLOOR), levels: playing, zones: [], note: "The reference is silent: there is nothing to compare." },
    { name: "a silent track", main: flat(FLOOR), ref: flat(-40), levels: { mainRms: 0, refRms: 0.05 }, zones: [], note: "This track is silent: there is nothing to compare." },
    {
      name: "a reference only in the bass and low-mids",
      main: flat(-40),
      ref: only(-45, 60, 500),
      levels: playing,
      zones: ["Bass", "Low-mid"],
      note: "Nothing to compare where one side is empty: the reference has nothing in Sub, Mid, Presence, and Air.",
    },
    {
      name: "a track with no air against a full reference",
      main: spectrum((hz) => (hz < 6000 ? -40 : null)),
      ref: flat(-42),
      levels: playing,
      zones: ["Sub", "Bass", "Low-mid", "Mid", "Presence"],
      note: "Nothing to compare where one side is empty: this track has nothing in Air.",
    },
    {
      name: "both sides empty in different zones",
      main: spectrum((hz) => (hz < 2000 ? -40 : null)),
      ref: spectrum((hz) => (hz >= 60 ? -40 : null)),
      levels: playing,
      zones: ["Bass", "Low-mid", "Mid"],
      note: "Nothing to compare where one side is empty: the reference has nothing in Sub, and this track has nothing in Presence and Air.",
    },
    { name: "two full spectra", main: flat(-40), ref: flat(-43), levels: playing, zones: ["Sub", "Bass", "Low-mid", "Mid", "Presence", "Air"], note: null },
    // A sine at RMS 1e-5 reads about -97 dB in its bin: just above it the zone counts, below it not.
    { name: "one reference bin at -95 dB", main: flat(-40), ref: oneSubBin(-95), levels: playing, zones: ["Sub"], note: "Nothing to compare where one side is empty: the reference has nothing in Bass, Low-mid, Mid, Presence, and Air." },
    { name: "one reference bin at -99 dB", main: flat(-40), ref: oneSubBin(-99), levels: playing, zones: [], note: "The reference is silent: there is nothing to compare." },
  ])("$name", ({ main, ref, levels, zones, note }) => {
    const r = zoneRows(competingZones(main, ref, BIN_HZ), levels);
    expect(r.rows.map((z) => z.zone).sort()).toEqual([...zones].sort());
    expect(r.note).toBe(note);
    // What is ranked compares two real levels, never a level with the floor of silence.
    for (const z of r.rows) expect(Math.abs(z.mainDb - z.refDb)).toBeLessThan(60);
  });

  it("ranks what remains by shared energy and leads with real differences", () => {
    const main = spectrum((hz) => (hz < 250 ? -30 : hz < 2000 ? -40 : null));
    const ref = spectrum((hz) => (hz < 250 ? -34 : hz < 500 ? -40 : null));
    const r = zoneRows(competingZones(main, ref, BIN_HZ), playing);
    expect(r.rows.map((z) => [z.zone, leadText(z)])).toEqual([
      ["Sub", "main +4 dB"],
      ["Bass", "main +4 dB"],
      ["Low-mid", "level"],
    ]);
  });
});
