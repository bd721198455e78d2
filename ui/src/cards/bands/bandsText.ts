// The Bands card's tables and knob texts.
import { HP_OFF_HZ, LP_OFF_HZ } from "../../bridge/params";
import { frequencyText, signedDb } from "../../kit/numberText";

export const LISTEN_CHIPS = [
  { id: "listen.sub", label: "Sub <50" },
  { id: "listen.kickbass", label: "Kick & Bass 50–250" },
  { id: "listen.lowmid", label: "Low-mid 250–500" },
  { id: "listen.mid", label: "Mid 500–2k" },
  { id: "listen.presence", label: "Presence 2k–4k" },
  { id: "listen.highs", label: "Highs 4k–8k" },
  { id: "listen.air", label: "Air >8k" },
] as const;

export const TROUBLE_SPOTS = [
  { id: "trouble.100", label: "100 Bloom", hz: 100, feel: "bloated low end, a bus idling next to you; check kick and bass first" },
  { id: "trouble.250", label: "250 Blanket", hz: 250, feel: "heavy blanket over everything, aircraft cabin; guitars, synths, vocals" },
  { id: "trouble.500", label: "500 Boxy", hz: 500, feel: "nasal, hollow, cheap boombox, recorded in a wardrobe; guitars, vocals, snare" },
  { id: "trouble.4k", label: "4k Harsh", hz: 4000, feel: "coin on a tiled floor, frying bacon, fatiguing; cymbals, bright guitars, vocals" },
  { id: "trouble.6k", label: "6k Vocal edge", hz: 6000, feel: "vocal harshness often sits above 4k, try 5-6k" },
] as const;

export const BAND_MODE = { off: 0, solo: 1, boost: 2, cut: 3, notch: 4 } as const;

export const hpText = (hz: number) => (hz <= HP_OFF_HZ ? "Off" : frequencyText(hz));
export const lpText = (hz: number) => (hz >= LP_OFF_HZ ? "Off" : frequencyText(hz));
export const gainText = signedDb;
export const qText = (q: number) => q.toFixed(2);
export const bellText = (db: number, mode: number) => `${mode === BAND_MODE.cut ? "-" : "+"}${db.toFixed(1)} dB`;

export function scenarioStatus(scenario: string | null, trainer: boolean): string {
  if (scenario) return `Playing "${scenario}" instead of the track`;
  return trainer ? "Hearing pink noise, not the track" : "";
}
