import { describe, expect, it } from "vitest";
import { alteringItems, frequencyText, type AlteringValues } from "./alterations";

const neutral: AlteringValues = {
  listen: [false, false, false, false, false, false, false],
  trouble: [false, false, false, false, false],
  troubleMode: "Boost",
  bandMode: "Off",
  hp: 10,
  lp: 20000,
  gains: [0, 0, 0],
  monitor: "Stereo",
  invertL: false,
  invertR: false,
  levelMatch: false,
  output: 0,
};

describe("altering notice items", () => {
  it.each([
    ["nothing altered", {}, []],
    ["listen Sub and Mid", { listen: [true, false, false, true, false, false, false] }, ["listening to Sub + Mid"]],
    ["listen Kick & Bass uses the first word", { listen: [false, true, false, false, false, false, false] }, ["listening to Kick"]],
    ["listen plus high-pass 80 Hz", { listen: [true, false, false, true, false, false, false], hp: 80 }, ["listening to Sub + Mid", "high-pass 80 Hz"]],
    ["trouble spots in cut", { trouble: [true, false, false, true, false], troubleMode: "Cut" }, ["cut 100 + 4k"]],
    ["sweep band", { bandMode: "Notch" }, ["band notch"]],
    ["high-pass at 10.5 does not alter", { hp: 10.5 }, []],
    ["high-pass at 10.6", { hp: 10.6 }, ["high-pass 11 Hz"]],
    ["low-pass at 19990 does not alter", { lp: 19990 }, []],
    ["low-pass at 19989", { lp: 19989 }, ["low-pass 20.0 kHz"]],
    ["low-pass at 8 kHz", { lp: 8000 }, ["low-pass 8.00 kHz"]],
    ["crossover gain", { gains: [0, -1.5, 0] }, ["band gains"]],
    ["monitor", { monitor: "Side" }, ["side"]],
    ["both inverts", { invertL: true, invertR: true }, ["invert L+R"]],
    ["right invert", { invertR: true }, ["invert R"]],
    ["level match", { levelMatch: true }, ["level match"]],
    ["output 0.04 dB does not alter", { output: 0.04 }, []],
    ["output -0.05 dB alters", { output: -0.05 }, ["output -0.1 dB"]],
    ["output +1.5 dB", { output: 1.5 }, ["output +1.5 dB"]],
  ] as const)("%s", (_name, change, expected) => {
    expect(alteringItems({ ...neutral, ...(change as Partial<AlteringValues>) })).toEqual(expected);
  });
});

describe("frequency text", () => {
  it.each([
    [80, "80 Hz"],
    [999.4, "999 Hz"],
    [1000, "1.00 kHz"],
    [4160, "4.16 kHz"],
    [12500, "12.5 kHz"],
  ])("%d Hz reads %s", (hz, expected) => {
    expect(frequencyText(hz)).toBe(expected);
  });
});
