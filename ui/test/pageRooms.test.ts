// The page's rooms lean one way, as the native side's do. From the top:
//   main.tsx → app (the shell) → cards → assistant → mix, measures → kit → bridge
// A room may import any room below it and none above or beside it, with one allowance: a card
// may show another card's display (the Bands card draws the Analyser's spectrum), as long as the
// cards form no circle. Apart from the rooms, no two files of the page import each other round a
// circle, and only tests reach outside `src/` (to the test helpers and the providers' stand-in).
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const SRC = resolve(import.meta.dirname, "../src");

const LAYERS: string[][] = [["main"], ["app"], ["cards"], ["assistant"], ["mix", "measures"], ["kit"], ["bridge"]];

/** The room of a file under `src/`: its top folder, each card its own room. */
function roomOf(file: string): string {
  const parts = file.split("/");
  if (parts.length === 1) return "main";
  if (parts[0] === "cards" && parts.length > 2) return `cards/${parts[1]}`;
  return parts[0];
}

function layerOf(room: string): number {
  const top = room.split("/")[0];
  return LAYERS.findIndex((layer) => layer.includes(top));
}

const isTest = (file: string) => /\.test\.tsx?$/.test(file);

type Graph = Map<string, string[]>;

/** Circles in a graph, each as the names round it (the first again at the end). */
function circles(graph: Graph): string[][] {
  const found: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const visit = (node: string) => {
    state.set(node, "open");
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === "open") found.push([...path.slice(path.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(node, "done");
  };
  for (const node of [...graph.keys()].sort()) if (!state.has(node)) visit(node);
  return found;
}

/**
 * What is wrong with the imports of the page's files (file → the files it imports, relative to
 * `src/`, with ".." for a file outside it): imports against the rooms' direction, imports out of
 * `src/` from a file that is not a test, circles between files and circles between cards.
 */
function importProblems(imports: Graph): string[] {
  const problems: string[] = [];
  const cards: Graph = new Map();
  for (const [file, targets] of imports) {
    for (const target of targets) {
      if (target.startsWith("..")) {
        if (!isTest(file)) problems.push(`${file} reaches outside the page's sources: ${target}`);
        continue;
      }
      const from = roomOf(file);
      const to = roomOf(target);
      if (from === to) continue;
      if (from.startsWith("cards/") && to.startsWith("cards/")) {
        cards.set(from, [...new Set([...(cards.get(from) ?? []), to])]);
        continue;
      }
      if (layerOf(to) <= layerOf(from)) problems.push(`${file} imports ${target}, from ${from} to ${to}`);
    }
  }
  const onlyInside: Graph = new Map([...imports].map(([f, t]) => [f, t.filter((x) => !x.startsWith(".."))]));
  for (const circle of circles(onlyInside)) problems.push(`files import each other: ${circle.join(" → ")}`);
  for (const circle of circles(cards)) problems.push(`cards import each other: ${circle.join(" → ")}`);
  return problems;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) && !entry.name.endsWith(".d.ts") ? [path] : [];
  });
}

/** The page's own imports, read as TypeScript reads them (static, dynamic, re-exports, types). */
function pageImports(): Graph {
  const files = sourceFiles(SRC);
  const known = new Set(files.map((f) => relative(SRC, f)));
  const resolveTarget = (from: string, spec: string): string => {
    const base = relative(SRC, resolve(dirname(from), spec));
    const found = [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((c) => known.has(c));
    return found ?? base;
  };
  return new Map(
    files.map((file) => {
      const info = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
      const targets = info.importedFiles.map((f) => f.fileName).filter((spec) => spec.startsWith("."));
      return [relative(SRC, file).split("\\").join("/"), targets.map((spec) => resolveTarget(file, spec).split("\\").join("/"))];
    }),
  );
}

describe("the page's rooms", () => {
  it("lean one way, with no circles", () => {
    const imports = pageImports();
    expect(imports.size).toBeGreaterThan(100);
    expect(importProblems(imports)).toEqual([]);
  });

  it.each<[string, [string, string[]][], RegExp | null]>([
    ["a card using the kit and the bridge", [["cards/key/KeyCard.tsx", ["kit/Card.tsx", "bridge/native.ts"]], ["kit/Card.tsx", []], ["bridge/native.ts", []]], null],
    ["the bridge reaching into the kit", [["bridge/events.ts", ["kit/useSampled.ts"]], ["kit/useSampled.ts", []]], /from bridge to kit/],
    ["a measure reaching into a card", [["measures/zones.ts", ["cards/analyser/spectrumMath.ts"]], ["cards/analyser/spectrumMath.ts", []]], /from measures to cards\/analyser/],
    ["a card reaching into the shell", [["cards/assistant/AssistantCard.tsx", ["app/settings/settingsOpen.ts"]], ["app/settings/settingsOpen.ts", []]], /from cards\/assistant to app/],
    ["the mix engine beside the measures", [["mix/judge.ts", ["measures/depth.ts"]], ["measures/depth.ts", []]], /from mix to measures/],
    ["two files importing each other", [["assistant/tools/listening.ts", ["assistant/tools/measure.ts"]], ["assistant/tools/measure.ts", ["assistant/tools/listening.ts"]]], /files import each other: assistant\/tools\/listening\.ts → assistant\/tools\/measure\.ts → assistant\/tools\/listening\.ts/],
    ["cards round a circle", [["cards/bands/BandsCard.tsx", ["cards/analyser/SpectrumView.tsx"]], ["cards/analyser/SpectrumView.tsx", []], ["cards/analyser/AnalyserCard.tsx", ["cards/bands/ParamKnob.tsx"]], ["cards/bands/ParamKnob.tsx", []]], /cards import each other/],
    ["one card showing another's display", [["cards/bands/BandsCard.tsx", ["cards/analyser/SpectrumView.tsx"]], ["cards/analyser/SpectrumView.tsx", []]], null],
    ["a page file using a test helper", [["main.tsx", ["../test/mixWorld.ts"]]], /outside the page's sources/],
    ["a test using a test helper", [["mix/judge.test.ts", ["../test/mixWorld.ts"]]], null],
  ])("the check sees %s", (_, graph, problem) => {
    const problems = importProblems(new Map(graph));
    if (problem === null) expect(problems).toEqual([]);
    else expect(problems.some((p) => problem.test(p)), problems.join("\n")).toBe(true);
  });
});
