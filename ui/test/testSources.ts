// Small hand-made sources for the mix engine's tests.
import { THIRD_CENTRES, type DynamicsRow, type MixSource, type Third } from "../src/mix/sources";

/** Every third at `db` (or the level the function gives), at the stereo position given by pan (-1..1). */
export function source(name: string, db: number | ((hz: number) => number), extra: Partial<MixSource> & { pan?: number | ((hz: number) => number) } = {}): MixSource {
  const { pan = 0, ...rest } = extra;
  const thirds: Third[] = THIRD_CENTRES.map((hz) => {
    const level = typeof db === "function" ? db(hz) : db;
    const p = typeof pan === "function" ? pan(hz) : pan;
    // (R − L)/(R + L) = p with L + R kept at twice the mid amplitude.
    const amp = 10 ** (level / 20);
    const L = amp * (1 - p);
    const R = amp * (1 + p);
    return { hz, db: level, l: L > 0 ? 20 * Math.log10(L) : -140, r: R > 0 ? 20 * Math.log10(R) : -140 };
  });
  return { name, thirds, ...rest };
}

/** Levels by centre over a floor: {250: -20} holds -20 dB at 250 Hz and `floor` elsewhere. */
export const peaks = (levels: Record<number, number>, floor = -120) => (hz: number) => levels[hz] ?? floor;

export function dynamics(transientDb: number, midDb = -20, sideDb = -60): DynamicsRow[] {
  return ["sub", "kick-bass", "low-mid", "mid", "presence", "highs", "air"].map((name) => ({ name, transientDb, correlation: 1, midDb, sideDb }));
}
