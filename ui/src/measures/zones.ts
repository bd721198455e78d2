// Zone levels of a per-bin spectrum, and the zones where two spectra share energy. Shared by the
// alerts and the Depth card.
import type { Values } from "./spectrumPoints";

/** The named frequency zones the page speaks of, in Hz (`lo` inclusive, `hi` exclusive). */
export const ZONES = [
  { name: "Sub", lo: 20, hi: 60 },
  { name: "Bass", lo: 60, hi: 250 },
  { name: "Low-mid", lo: 250, hi: 500 },
  { name: "Mid", lo: 500, hi: 2000 },
  { name: "Presence", lo: 2000, hi: 6000 },
  { name: "Air", lo: 6000, hi: 20000 },
] as const;

export type ZoneName = (typeof ZONES)[number]["name"];

/** Mean power over the zone's bins (bin k at k × binHz, from bin 1) in dB; −100 without bins. */
export function zoneLevel(spectrum: Values, binHz: number, zone: ZoneName): number {
  const z = ZONES.find((x) => x.name === zone);
  if (!z) return -100;
  let sum = 0;
  let count = 0;
  for (let k = 1; k < spectrum.length; k++) {
    const f = k * binHz;
    if (f < z.lo || f >= z.hi) continue;
    sum += Math.pow(10, spectrum[k] / 10);
    count++;
  }
  return count === 0 ? -100 : 10 * Math.log10(sum / count);
}

/**
 * The least power a zone's bins add up to for it to hold anything: the spectrum reads a sine of
 * amplitude A as A² in its bin, and a sine at the alerts' silence line (RMS 1e-5) reads 2e-10.
 */
export const EMPTY_ZONE_POWER = 2e-10;

export interface CompetingZone {
  zone: ZoneName;
  lo: number;
  hi: number;
  mainDb: number;
  refDb: number;
  sharedDb: number;
  /** Nothing in this zone on that side: there is nothing there to share. */
  mainEmpty: boolean;
  refEmpty: boolean;
}

const meanDb = (sum: number, count: number) => 10 * Math.log10(sum / count + 1e-14);

/** Per zone the main, reference and shared (per-bin minimum) levels; the most shared first. */
export function competingZones(main: Values, ref: Values, binHz: number): CompetingZone[] {
  const out: CompetingZone[] = [];
  const n = Math.min(main.length, ref.length);
  for (const z of ZONES) {
    let m = 0;
    let r = 0;
    let s = 0;
    let count = 0;
    for (let k = 1; k < n; k++) {
      const f = k * binHz;
      if (f < z.lo || f >= z.hi) continue;
      const pm = Math.pow(10, main[k] / 10);
      const pr = Math.pow(10, ref[k] / 10);
      m += pm;
      r += pr;
      s += Math.min(pm, pr);
      count++;
    }
    if (count === 0) continue;
    out.push({
      zone: z.name,
      lo: z.lo,
      hi: z.hi,
      mainDb: meanDb(m, count),
      refDb: meanDb(r, count),
      sharedDb: meanDb(s, count),
      mainEmpty: m < EMPTY_ZONE_POWER,
      refEmpty: r < EMPTY_ZONE_POWER,
    });
  }
  return out.sort((a, b) => b.sharedDb - a.sharedDb);
}
