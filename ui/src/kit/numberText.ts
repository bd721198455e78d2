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
