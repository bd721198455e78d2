// Which competing zones the Depth card ranks. Energy is shared only where both sides have some:
// a silent reference, or a zone one side leaves empty, has nothing to compare, and ranking it
// would read the floor of the silence as a level ("main +104 dB").
import type { CompetingZone } from "../../measures/zones";
import { listText } from "./depthLogic";

/** The alerts' line for a silent signal (RMS), the same for the whole reference here. */
export const SILENT_RMS = 1e-5;

export interface ZoneRows {
  rows: CompetingZone[];
  /** The sentence for what is left out, or null. */
  note: string | null;
}

export function zoneRows(zones: readonly CompetingZone[], levels: { mainRms: number; refRms: number }): ZoneRows {
  if (zones.length === 0) return { rows: [], note: null };
  const refSilent = !(levels.refRms > SILENT_RMS) || zones.every((z) => z.refEmpty);
  if (refSilent) return { rows: [], note: "The reference is silent: there is nothing to compare." };
  const mainSilent = !(levels.mainRms > SILENT_RMS) || zones.every((z) => z.mainEmpty);
  if (mainSilent) return { rows: [], note: "This track is silent: there is nothing to compare." };
  const rows = zones.filter((z) => !z.refEmpty && !z.mainEmpty);
  // Named low to high, as the spectrum reads.
  const byPitch = [...zones].sort((a, b) => a.lo - b.lo);
  const noRef = byPitch.filter((z) => z.refEmpty).map((z) => z.zone);
  const noMain = byPitch.filter((z) => !z.refEmpty && z.mainEmpty).map((z) => z.zone);
  const parts: string[] = [];
  if (noRef.length > 0) parts.push(`the reference has nothing in ${listText(noRef, 6)}`);
  if (noMain.length > 0) parts.push(`this track has nothing in ${listText(noMain, 6)}`);
  if (parts.length === 0) return { rows, note: null };
  const joined = parts.join(", and ");
  return { rows, note: `Nothing to compare where one side is empty: ${joined}.` };
}
