// Where labels drawn on a canvas go so no two cover each other: each is tried where it belongs,
// then a line above, a line below, two lines above and so on while it stays inside the bounds;
// a label with no free place is left out (what it says is also in the view's verdict lines).

export interface LabelBox {
  x: number; // left
  y: number; // top
  w: number;
  h: number;
}

export interface LabelWanted {
  /** Centre of where the label belongs. */
  cx: number;
  cy: number;
  w: number;
  h: number;
}

export function boxesOverlap(a: LabelBox, b: LabelBox): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

const STEPS = 3;

/** One box per label in order (earlier labels keep their place first), or null for one left out. */
export function placeLabels(wanted: readonly LabelWanted[], bounds: LabelBox): (LabelBox | null)[] {
  const placed: LabelBox[] = [];
  return wanted.map((l) => {
    const x = Math.max(bounds.x, Math.min(bounds.x + bounds.w - l.w, l.cx - l.w / 2));
    for (let k = 0; k <= 2 * STEPS; k++) {
      const shift = k === 0 ? 0 : (k % 2 === 1 ? -1 : 1) * Math.ceil(k / 2) * l.h;
      const box = { x, y: l.cy - l.h / 2 + shift, w: l.w, h: l.h };
      if (box.y < bounds.y || box.y + box.h > bounds.y + bounds.h) continue;
      if (placed.some((p) => boxesOverlap(p, box))) continue;
      placed.push(box);
      return box;
    }
    return null;
  });
}
