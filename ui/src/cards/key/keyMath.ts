// Keys as the Key card names them: index 0..11 the major keys from C, 12..23 the minor keys from
// C. Names, Camelot codes, the keys that mix with one, its scale and how to spell it.

export const SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"] as const;
export const FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"] as const;

// Pitch classes whose key takes the flat name.
const FLAT_NAMED_MAJOR = new Set([1, 3, 5, 8, 10]);
const FLAT_NAMED_MINOR = new Set([1, 3, 8, 10]);
// Pitch classes whose key signature has flats (F major, D, G, C and F minor among them), so
// their scales are spelled Bb, Eb, Ab rather than A#, D#, G#.
const FLAT_SPELLED_MAJOR = new Set([1, 3, 5, 8, 10]);
const FLAT_SPELLED_MINOR = new Set([0, 1, 2, 3, 5, 7, 8, 10]);

// Camelot numbers by pitch class.
const MAJOR_CODES = [8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1];
const MINOR_CODES = [5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10];

const MAJOR_STEPS = [0, 2, 4, 5, 7, 9, 11];
const MINOR_STEPS = [0, 2, 3, 5, 7, 8, 10];

export function isKeyIndex(index: number): boolean {
  return Number.isInteger(index) && index >= 0 && index < 24;
}

export function isMinor(index: number): boolean {
  return index >= 12;
}

export function tonic(index: number): number {
  return index % 12;
}

export function keyName(index: number): string {
  const pc = tonic(index);
  const minor = isMinor(index);
  const flat = (minor ? FLAT_NAMED_MINOR : FLAT_NAMED_MAJOR).has(pc);
  return `${(flat ? FLAT_NAMES : SHARP_NAMES)[pc]} ${minor ? "minor" : "major"}`;
}

/** The name on the wheel: "Db", "Dbm". */
export function shortName(index: number): string {
  return keyName(index).replace(" major", "").replace(" minor", "m");
}

export function camelotNumber(index: number): number {
  return (isMinor(index) ? MINOR_CODES : MAJOR_CODES)[tonic(index)];
}

export function camelotCode(index: number): string {
  return `${camelotNumber(index)}${isMinor(index) ? "A" : "B"}`;
}

/** The key with a Camelot number on the ring of minors (A) or majors (B). */
export function keyOfCode(number: number, minor: boolean): number {
  const pc = (minor ? MINOR_CODES : MAJOR_CODES).indexOf(number);
  return minor ? 12 + pc : pc;
}

export function relativeKey(index: number): number {
  const pc = tonic(index);
  return isMinor(index) ? (pc + 3) % 12 : 12 + ((pc + 9) % 12);
}

/** One below and one above on the key's own ring (1..12 wrapping), then its relative key. */
export function mixingKeys(index: number): [number, number, number] {
  const n = camelotNumber(index);
  const minor = isMinor(index);
  const below = n === 1 ? 12 : n - 1;
  const above = n === 12 ? 1 : n + 1;
  return [keyOfCode(below, minor), keyOfCode(above, minor), relativeKey(index)];
}

export function spelledWithFlats(index: number): boolean {
  return (isMinor(index) ? FLAT_SPELLED_MINOR : FLAT_SPELLED_MAJOR).has(tonic(index));
}

/** The pitch classes of the key's scale from its tonic: major, or natural minor. */
export function scalePitchClasses(index: number): number[] {
  return (isMinor(index) ? MINOR_STEPS : MAJOR_STEPS).map((s) => (tonic(index) + s) % 12);
}

/** A pitch class's name as the key spells it. */
export function noteName(pc: number, index: number): string {
  return (spelledWithFlats(index) ? FLAT_NAMES : SHARP_NAMES)[pc];
}

export function scaleNotes(index: number): string[] {
  return scalePitchClasses(index).map((pc) => noteName(pc, index));
}

export type Confidence = "confident" | "likely" | "uncertain";

export function confidence(margin: number): Confidence {
  if (margin > 0.12) return "confident";
  if (margin > 0.05) return "likely";
  return "uncertain";
}

// ---------------------------------------------------------------------------------------------
// The Camelot wheel's geometry: 240 × 240 units about (120, 120); angles from the top, clockwise.

export const WHEEL_CENTRE = 120;
export const RING_B = { inner: 74, outer: 116 };
export const RING_A = { inner: 34, outer: 72 };
const GAP_RAD = 0.012;

function point(radius: number, angle: number): [number, number] {
  return [WHEEL_CENTRE + radius * Math.sin(angle), WHEEL_CENTRE - radius * Math.cos(angle)];
}

const fmt = (v: number) => (Math.round(v * 100) / 100).toString();

/** Segment p (0..11) between two radii: outer arc, radial edge, inner arc back, close. */
export function segmentPath(p: number, inner: number, outer: number): string {
  const deg = Math.PI / 180;
  const a0 = (p - 0.5) * 30 * deg + GAP_RAD;
  const a1 = (p + 0.5) * 30 * deg - GAP_RAD;
  const [ox0, oy0] = point(outer, a0);
  const [ox1, oy1] = point(outer, a1);
  const [ix1, iy1] = point(inner, a1);
  const [ix0, iy0] = point(inner, a0);
  return [
    `M ${fmt(ox0)} ${fmt(oy0)}`,
    `A ${outer} ${outer} 0 0 1 ${fmt(ox1)} ${fmt(oy1)}`,
    `L ${fmt(ix1)} ${fmt(iy1)}`,
    `A ${inner} ${inner} 0 0 0 ${fmt(ix0)} ${fmt(iy0)}`,
    "Z",
  ].join(" ");
}

/** The middle of segment p at the ring's mid radius. */
export function segmentMiddle(p: number, inner: number, outer: number): [number, number] {
  return point((inner + outer) / 2, (p * 30 * Math.PI) / 180);
}

/** The Camelot number segment p carries: 12 at the top, then 1..11 clockwise. */
export function segmentNumber(p: number): number {
  return p === 0 ? 12 : p;
}

export function wheelLabel(index: number | null): string {
  if (index === null) return "Camelot wheel";
  return `Camelot wheel: ${camelotCode(index)}, mixes with ${mixingKeys(index).map(camelotCode).join(", ")}`;
}
