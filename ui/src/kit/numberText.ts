// Numbers as the page shows them. Always written with toFixed, never with the locale's own
// separators, so a host set to another language reads the same digits.

/** 10 kHz and up with one decimal, 1 kHz and up with two, else whole hertz. */
export function frequencyText(hz: number): string {
  if (hz >= 10000) return `${(hz / 1000).toFixed(1)} kHz`;
  if (hz >= 1000) return `${(hz / 1000).toFixed(2)} kHz`;
  return `${Math.round(hz)} Hz`;
}

/** A sign for positive values, "-" for negative ones, then the given decimals. */
export function signed(value: number, decimals = 1): string {
  const t = value.toFixed(decimals);
  // -0.0 reads as 0.0, and so does anything that rounds to zero.
  if (Number(t) === 0) return (0).toFixed(decimals);
  return value > 0 ? `+${t}` : t;
}

export const signedDb = (db: number) => `${signed(db)} dB`;

/** toFixed, with anything that rounds to zero written as zero, never "-0.0". */
export function fixed(value: number, decimals = 1): string {
  const t = value.toFixed(decimals);
  return Number(t) === 0 ? (0).toFixed(decimals) : t;
}

/**
 * The decimals that keep a number on its own side of a limit it is judged against: at least
 * `decimals`, more while rounding would carry it onto or past the limit (-0.96 over a -1.0
 * ceiling reads "-0.96", never "-1.0").
 */
export function decimalsAgainst(value: number, limit: number, decimals = 1): number {
  const over = value > limit;
  for (let d = decimals; d < DB_DECIMALS; d++) {
    if (Number(value.toFixed(d)) > limit === over) return d;
  }
  return Math.max(decimals, DB_DECIMALS);
}

// A 32-bit float meter value carries about a millionth of a dB; finer digits are the
// conversion's noise, and judged raw they would put a reading made at a limit over it.
const DB_DECIMALS = 6;

/** Decibels of a linear value to the precision the meters carry; -100 for nothing. */
export function dbOfLinear(x: number): number {
  if (!(x > 0) || !Number.isFinite(x)) return -100;
  return Math.round(20 * Math.log10(x) * 10 ** DB_DECIMALS) / 10 ** DB_DECIMALS;
}
