import { describe, expect, it } from "vitest";
import { boxesOverlap } from "../../kit/labelPlacement";
import { CROWD_COLUMNS, rowEdges, type Fight, type FreeRun } from "../../measures/crowd";
import { crowdLabels, fightText } from "./crowdLabels";
import { yOfFrequency } from "./spaceMath";

// A plot as the Space view lays it out; 6.5 px per character, labels 12 px high.
function geometry(height: number, width = 280) {
  const plot = { x: 34, y: 10, w: width, h: height };
  const colW = width / CROWD_COLUMNS.length;
  const cellRect = (row: number, column: number) => {
    const [lo, hi] = rowEdges(row);
    const y0 = yOfFrequency(lo, [30, 20000], plot.y, plot.h);
    const y1 = yOfFrequency(hi, [30, 20000], plot.y, plot.h);
    return { x: plot.x + column * colW, y: y1, w: colW, h: y0 - y1 };
  };
  return { plot, cellRect };
}
const measure = (t: string) => [...t].length * 6.5;
const fight = (row: number, column: number, names: string[]): Fight => ({ row, column, count: names.length, names, label: "" });
const run = (column: number, fromRow: number, toRow: number): FreeRun => ({ column, fromRow, toRow, label: "" });

describe("crowd labels", () => {
  it.each([
    { what: "two cells at 30–60 Hz in one column", height: 160, fights: [fight(0, 3, ["Basse", "Kick"]), fight(1, 3, ["低音", "Kick 🥁"])], free: [] },
    { what: "the same cells in a short plot", height: 90, fights: [fight(0, 3, ["Basse", "Kick"]), fight(1, 3, ["低音", "Kick 🥁"])], free: [] },
    { what: "neighbouring columns with long names", height: 160, fights: [fight(2, 2, ["Guitare électrique", "باس"]), fight(2, 3, ["Synth pad", "Voix"])], free: [] },
    { what: "a free run beside a fight", height: 120, fights: [fight(5, 3, ["A", "B", "C"])], free: [run(3, 3, 8), run(4, 3, 8)] },
  ])("$what: no two labels overlap and all stay in the plot", ({ height, fights, free }) => {
    const { plot, cellRect } = geometry(height);
    const labels = crowdLabels(fights, free, cellRect, measure, 12, plot);
    expect(labels.filter((l) => l.kind === "fight").length).toBeGreaterThan(0);
    for (const [i, a] of labels.entries()) {
      expect(a.box.y).toBeGreaterThanOrEqual(plot.y);
      expect(a.box.y + a.box.h).toBeLessThanOrEqual(plot.y + plot.h);
      for (const b of labels.slice(i + 1)) expect(boxesOverlap(a.box, b.box), `${a.text} / ${b.text}`).toBe(false);
    }
  });

  it("would have put the two lowest rows' labels on each other at their cells' centres", () => {
    const { cellRect } = geometry(160);
    const [a, b] = [cellRect(0, 3), cellRect(1, 3)];
    expect(Math.abs(a.y + a.h / 2 - (b.y + b.h / 2))).toBeLessThan(12);
  });

  it("names two fighters, or counts more", () => {
    expect(fightText(fight(0, 0, ["Basse", "低音 🎸"]))).toBe("Basse × 低音 🎸");
    expect(fightText(fight(0, 0, ["a", "b", "c"]))).toBe("3 fight");
  });
});
