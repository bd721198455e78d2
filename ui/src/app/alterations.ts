// What the plug-in currently does to the sound, for the Altering notice.
import { HP_OFF_HZ, LISTEN_IDS, LISTEN_LABELS, LP_OFF_HZ, TROUBLE_IDS, TROUBLE_LABELS } from "../bridge/params";
import type { AllParams } from "../bridge/paramHooks";

import { frequencyText } from "../kit/numberText";

export { frequencyText };

export interface AlteringValues {
  listen: boolean[];
  trouble: boolean[];
  troubleMode: string;
  bandMode: string;
  hp: number;
  lp: number;
  gains: number[];
  monitor: string;
  invertL: boolean;
  invertR: boolean;
  levelMatch: boolean;
  output: number;
}

const OUTPUT_EPSILON = 0.05;

export function alteringItems(v: AlteringValues): string[] {
  const items: string[] = [];
  const listening = LISTEN_LABELS.filter((_, i) => v.listen[i]).map((label) => label.split(" ")[0]);
  if (listening.length) items.push(`listening to ${listening.join(" + ")}`);
  const spots = TROUBLE_LABELS.filter((_, i) => v.trouble[i]);
  if (spots.length) items.push(`${v.troubleMode.toLowerCase()} ${spots.join(" + ")}`);
  if (v.bandMode !== "Off") items.push(`band ${v.bandMode.toLowerCase()}`);
  if (v.hp > HP_OFF_HZ) items.push(`high-pass ${frequencyText(v.hp)}`);
  if (v.lp < LP_OFF_HZ) items.push(`low-pass ${frequencyText(v.lp)}`);
  if (v.gains.some((g) => g !== 0)) items.push("band gains");
  if (v.monitor !== "Stereo") items.push(v.monitor.toLowerCase());
  if (v.invertL || v.invertR) items.push(`invert ${v.invertL && v.invertR ? "L+R" : v.invertL ? "L" : "R"}`);
  if (v.levelMatch) items.push("level match");
  if (Math.abs(v.output) >= OUTPUT_EPSILON) items.push(`output ${v.output > 0 ? "+" : ""}${v.output.toFixed(1)} dB`);
  return items;
}

export function alteringValues(p: AllParams): AlteringValues {
  const { sliders, toggles, combos } = p;
  return {
    listen: LISTEN_IDS.map((id) => toggles[id].value),
    trouble: TROUBLE_IDS.map((id) => toggles[id].value),
    troubleMode: combos["trouble.cut"].choices[combos["trouble.cut"].index] ?? "Boost",
    bandMode: combos["band.mode"].choices[combos["band.mode"].index] ?? "Off",
    hp: sliders["hp.freq"].value,
    lp: sliders["lp.freq"].value,
    gains: [sliders["xover.gain.low"].value, sliders["xover.gain.mid"].value, sliders["xover.gain.high"].value],
    monitor: combos.monitor.choices[combos.monitor.index] ?? "Stereo",
    invertL: toggles["polarity.left"].value,
    invertR: toggles["polarity.right"].value,
    levelMatch: toggles.levelmatch.value,
    output: sliders["output.gain"].value,
  };
}

/** Puts back everything that alters the sound (the trainer and the simulation excepted). */
export function clearAlterations(p: AllParams): void {
  const { sliders, toggles, combos } = p;
  for (const id of [...LISTEN_IDS, ...TROUBLE_IDS]) if (toggles[id].value) toggles[id].setValue(false);
  if (combos["band.mode"].index !== 0) combos["band.mode"].setIndex(0);
  if (sliders["hp.freq"].value > HP_OFF_HZ) sliders["hp.freq"].setValue(10);
  if (sliders["lp.freq"].value < LP_OFF_HZ) sliders["lp.freq"].setValue(20000);
  for (const id of ["xover.gain.low", "xover.gain.mid", "xover.gain.high"] as const) {
    if (sliders[id].value !== 0) sliders[id].setValue(0);
  }
  if (combos.monitor.index !== 0) combos.monitor.setIndex(0);
  if (toggles["polarity.left"].value) toggles["polarity.left"].setValue(false);
  if (toggles["polarity.right"].value) toggles["polarity.right"].setValue(false);
  if (toggles.levelmatch.value) toggles.levelmatch.setValue(false);
  if (Math.abs(sliders["output.gain"].value) >= OUTPUT_EPSILON) sliders["output.gain"].setValue(0);
}
