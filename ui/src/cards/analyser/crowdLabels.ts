// The words drawn on the Crowd grid: each fight cell's names (or its count) and "free" on the
// free runs, laid out so no two cover each other however short the plot or close the cells.
import type { Fight, FreeRun } from "../../measures/crowd";
import { placeLabels, type LabelBox } from "../../kit/labelPlacement";

export interface CellRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CrowdLabel {
  text: string;
  kind: "fight" | "free";
  box: LabelBox;
}

export function fightText(f: Fight): string {
  return f.names.length > 2 ? `${f.count} fight` : f.names.join(" × ");
}

/**
 * `cellRect` gives a cell's rectangle in the current zoom (collapsed cells have no height);
 * `measure` a text's width; `lineHeight` the height of a label; all in the canvas's pixels.
 * Fights go first, so a free run gives way to them.
 */
export function crowdLabels(
  fights: readonly Fight[],
  free: readonly FreeRun[],
  cellRect: (row: number, column: number) => CellRect,
  measure: (text: string) => number,
  lineHeight: number,
  plot: LabelBox,
): CrowdLabel[] {
  const wanted: { text: string; kind: CrowdLabel["kind"]; cx: number; cy: number }[] = [];
  for (const f of fights) {
    const r = cellRect(f.row, f.column);
    if (r.h > 0) wanted.push({ text: fightText(f), kind: "fight", cx: r.x + r.w / 2, cy: r.y + r.h / 2 });
  }
  for (const run of free) {
    const lo = cellRect(run.fromRow, run.column);
    const hi = cellRect(run.toRow - 1, run.column);
    if (lo.y + lo.h - hi.y > 0) wanted.push({ text: "free", kind: "free", cx: lo.x + lo.w / 2, cy: (hi.y + lo.y + lo.h) / 2 });
  }
  const boxes = placeLabels(
    wanted.map((w) => ({ cx: w.cx, cy: w.cy, w: measure(w.text), h: lineHeight })),
    plot,
  );
  const out: CrowdLabel[] = [];
  boxes.forEach((box, i) => box && out.push({ text: wanted[i].text, kind: wanted[i].kind, box }));
  return out;
}
