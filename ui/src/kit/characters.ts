// Length limits on what the user types count characters as typed, one per code point: a
// character outside the BMP is one, never half of one, and the native side (which cuts snapshot
// names the same way) agrees on the count.

/** The text cut to its first `limit` code points; never splits a surrogate pair. */
export function firstCharacters(text: string, limit: number): string {
  let end = 0;
  let count = 0;
  for (const character of text) {
    if (count === limit) return text.slice(0, end);
    end += character.length;
    count += 1;
  }
  return text;
}
