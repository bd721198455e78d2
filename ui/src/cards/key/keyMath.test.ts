import { describe, expect, it } from "vitest";
import {
  camelotCode,
  confidence,
  keyName,
  mixingKeys,
  relativeKey,
  scaleNotes,
  segmentNumber,
  shortName,
  wheelLabel,
} from "./keyMath";

// The standard Camelot wheel, written out by hand: code → key.
const WHEEL: Record<string, string> = {
  "1A": "Ab minor", "1B": "B major",
  "2A": "Eb minor", "2B": "F# major",
  "3A": "Bb minor", "3B": "Db major",
  "4A": "F minor", "4B": "Ab major",
  "5A": "C minor", "5B": "Eb major",
  "6A": "G minor", "6B": "Bb major",
  "7A": "D minor", "7B": "F major",
  "8A": "A minor", "8B": "C major",
  "9A": "E minor", "9B": "G major",
  "10A": "B minor", "10B": "D major",
  "11A": "F# minor", "11B": "A major",
  "12A": "Db minor", "12B": "E major",
};

// Each key's scale as a musician spells it with the twelve plain note names: flats for the keys
// whose signature has flats, sharps for the others.
const SCALES: Record<string, string> = {
  "C major": "C D E F G A B",
  "Db major": "Db Eb F Gb Ab Bb C",
  "D major": "D E F# G A B C#",
  "Eb major": "Eb F G Ab Bb C D",
  "E major": "E F# G# A B C# D#",
  "F major": "F G A Bb C D E",
  "F# major": "F# G# A# B C# D# F",
  "G major": "G A B C D E F#",
  "Ab major": "Ab Bb C Db Eb F G",
  "A major": "A B C# D E F# G#",
  "Bb major": "Bb C D Eb F G A",
  "B major": "B C# D# E F# G# A#",
  "C minor": "C D Eb F G Ab Bb",
  "Db minor": "Db Eb E Gb Ab A B",
  "D minor": "D E F G A Bb C",
  "Eb minor": "Eb F Gb Ab Bb B Db",
  "E minor": "E F# G A B C D",
  "F minor": "F G Ab Bb C Db Eb",
  "F# minor": "F# G# A B C# D E",
  "G minor": "G A Bb C D Eb F",
  "Ab minor": "Ab Bb B Db Eb E Gb",
  "A minor": "A B C D E F G",
  "Bb minor": "Bb C Db Eb F Gb Ab",
  "B minor": "B C# D E F# G A",
};

const ALL = Array.from({ length: 24 }, (_, i) => i);
const split = (code: string) => [Number(code.slice(0, -1)), code.slice(-1)] as const;

describe("keys on the Camelot wheel", () => {
  it.each(ALL)("key %i has the code the standard wheel gives its name", (i) => {
    expect(WHEEL[camelotCode(i)]).toBe(keyName(i));
  });

  it("names all 24 keys once, majors first from C", () => {
    expect(new Set(ALL.map(keyName)).size).toBe(24);
    expect(ALL.map(keyName).slice(0, 3)).toEqual(["C major", "Db major", "D major"]);
    expect(keyName(13)).toBe("Db minor");
    expect(keyName(6)).toBe("F# major");
  });

  it.each(ALL)("key %i mixes with its neighbours on its ring and its relative key", (i) => {
    const [n, letter] = split(camelotCode(i));
    const below = `${n === 1 ? 12 : n - 1}${letter}`;
    const above = `${n === 12 ? 1 : n + 1}${letter}`;
    const relative = `${n}${letter === "A" ? "B" : "A"}`;
    expect(mixingKeys(i).map(camelotCode)).toEqual([below, above, relative]);
    expect(camelotCode(relativeKey(i))).toBe(relative);
    expect(relativeKey(relativeKey(i))).toBe(i);
  });

  it("Db minor: 12A, relative E major, mixing with 11A, 1A and 12B", () => {
    expect(camelotCode(13)).toBe("12A");
    expect(keyName(relativeKey(13))).toBe("E major");
    expect(wheelLabel(13)).toBe("Camelot wheel: 12A, mixes with 11A, 1A, 12B");
    expect(wheelLabel(null)).toBe("Camelot wheel");
  });

  it("puts 12 at the top of the wheel and short names without the mode word", () => {
    expect([0, 1, 11].map(segmentNumber)).toEqual([12, 1, 11]);
    expect(shortName(13)).toBe("Dbm");
    expect(shortName(10)).toBe("Bb");
  });
});

describe("scale spelling", () => {
  it.each(ALL)("key %i spells its scale as its signature does", (i) => {
    expect(scaleNotes(i).join(" ")).toBe(SCALES[keyName(i)]);
  });

  it("never mixes sharps and flats in one scale", () => {
    for (const i of ALL) {
      const notes = scaleNotes(i).join("");
      expect(notes.includes("#") && notes.includes("b"), keyName(i)).toBe(false);
    }
  });
});

describe("confidence", () => {
  it.each([
    [0.2, "confident"],
    [0.121, "confident"],
    [0.12, "likely"],
    [0.051, "likely"],
    [0.05, "uncertain"],
    [0, "uncertain"],
  ] as const)("margin %f reads %s", (margin, word) => {
    expect(confidence(margin)).toBe(word);
  });
});
