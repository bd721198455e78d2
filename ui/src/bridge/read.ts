// Small readers that turn untrusted values from the native side into typed values with defaults.

export type Obj = Record<string, unknown>;

export function isObject(value: unknown): value is Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export function text(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

export function bool(value: unknown): boolean {
  return Boolean(value);
}

/** An array of exactly `length` finite numbers, else the fallback. */
export function fixedNumbers(value: unknown, length: number, fallback: number[]): number[] {
  if (!Array.isArray(value) || value.length !== length) return [...fallback];
  return value.every((v) => typeof v === "number" && Number.isFinite(v)) ? [...value] : [...fallback];
}

/** Finite numbers of an array; anything else gives an empty list. */
export function numbers(value: unknown): number[] {
  if (!Array.isArray(value)) return [];
  return value.map((v) => num(v, 0));
}

export function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}
