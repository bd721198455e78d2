// The plug-in's 35 parameters as the page binds them, with the ranges and choices used until
// (or unless) the native relay reports its own. A native test holds every entry here to the
// native parameter table: ids, order, kinds, mappings, ranges, defaults and choices.

export type Mapping = "log" | "lin";

export interface SliderSpec {
  kind: "slider";
  mapping: Mapping;
  start: number;
  end: number;
  value: number;
}
export interface ToggleSpec {
  kind: "toggle";
}
export interface ComboSpec {
  kind: "combo";
  choices: string[];
}
export type ParamSpec = SliderSpec | ToggleSpec | ComboSpec;

const log = (start: number, end: number, value: number): SliderSpec => ({ kind: "slider", mapping: "log", start, end, value });
const lin = (start: number, end: number, value: number): SliderSpec => ({ kind: "slider", mapping: "lin", start, end, value });
const toggle: ToggleSpec = { kind: "toggle" };
const combo = (...choices: string[]): ComboSpec => ({ kind: "combo", choices });

export const SCENARIOS = [
  "Off",
  "Kick and bass adding",
  "Kick and bass cancelling",
  "Clash in the low-mids",
  "Out of phase stereo",
  "Too hot",
  "Far back and dull",
  "Presence bump",
  "A minor arpeggio",
  "Harsh transients",
  "Quiet, not thin",
];

// The high-pass is off at or below this frequency and the low-pass at or above this one, as
// the engine treats them and the native side shows them ("Off").
export const HP_OFF_HZ = 10.5;
export const LP_OFF_HZ = 19990;

export const LISTEN_IDS = [
  "listen.sub",
  "listen.kickbass",
  "listen.lowmid",
  "listen.mid",
  "listen.presence",
  "listen.highs",
  "listen.air",
] as const;
export const LISTEN_LABELS = ["Sub", "Kick & Bass", "Low-mid", "Mid", "Presence", "Highs", "Air"];

export const TROUBLE_IDS = ["trouble.100", "trouble.250", "trouble.500", "trouble.4k", "trouble.6k"] as const;
export const TROUBLE_LABELS = ["100", "250", "500", "4k", "6k"];

export const PARAMS = {
  "hp.freq": log(10, 20000, 10),
  "lp.freq": log(100, 20000, 20000),
  "band.mode": combo("Off", "Solo", "Boost", "Cut", "Notch"),
  "band.freq": log(20, 20000, 1000),
  "band.q": log(0.3, 20, 2),
  "band.gain": lin(0, 24, 9),
  trainer: toggle,
  simulate: combo(...SCENARIOS),
  "listen.sub": toggle,
  "listen.kickbass": toggle,
  "listen.lowmid": toggle,
  "listen.mid": toggle,
  "listen.presence": toggle,
  "listen.highs": toggle,
  "listen.air": toggle,
  "trouble.100": toggle,
  "trouble.250": toggle,
  "trouble.500": toggle,
  "trouble.4k": toggle,
  "trouble.6k": toggle,
  "trouble.cut": combo("Boost", "Cut"),
  "xover.low": log(20, 2000, 300),
  "xover.high": log(500, 20000, 4160),
  "xover.slope": combo("24 dB", "48 dB"),
  "xover.gain.low": lin(-24, 24, 0),
  "xover.gain.mid": lin(-24, 24, 0),
  "xover.gain.high": lin(-24, 24, 0),
  "xover.solo.low": toggle,
  "xover.solo.mid": toggle,
  "xover.solo.high": toggle,
  "polarity.left": toggle,
  "polarity.right": toggle,
  monitor: combo("Stereo", "Mono", "Mid", "Side"),
  levelmatch: toggle,
  "output.gain": lin(-24, 24, 0),
} as const satisfies Record<string, ParamSpec>;

export type ParamId = keyof typeof PARAMS;
type IdsOf<K extends ParamSpec["kind"]> = {
  [I in ParamId]: (typeof PARAMS)[I]["kind"] extends K ? I : never;
}[ParamId];
export type SliderId = IdsOf<"slider">;
export type ToggleId = IdsOf<"toggle">;
export type ComboId = IdsOf<"combo">;

export const PARAM_IDS = Object.keys(PARAMS) as ParamId[];
export const SLIDER_IDS = PARAM_IDS.filter((id) => PARAMS[id].kind === "slider") as SliderId[];
export const TOGGLE_IDS = PARAM_IDS.filter((id) => PARAMS[id].kind === "toggle") as ToggleId[];
export const COMBO_IDS = PARAM_IDS.filter((id) => PARAMS[id].kind === "combo") as ComboId[];
