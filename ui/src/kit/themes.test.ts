// @vitest-environment jsdom
// Every theme against every variable the stylesheets, the controls and the canvases read: the
// stylesheet is parsed, each theme's cascade worked out, and each variable resolved to a colour.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { CANVAS_VARIABLES } from "./colours";
import { applyTheme, initialTheme, THEMES } from "./themes";

const SRC = resolve(import.meta.dirname, "..");

function filesUnder(dir: string, ends: string[]): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return filesUnder(path, ends);
    return ends.some((e) => name.endsWith(e)) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

interface Rule {
  selector: string;
  declarations: [string, string][];
  inMedia: boolean;
}

/** Top-level rules and rules inside at-rules, with their custom-property declarations. */
function parseRules(css: string): Rule[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const rules: Rule[] = [];
  let i = 0;
  const walk = (inMedia: boolean, end: number) => {
    while (i < end) {
      const open = text.indexOf("{", i);
      if (open < 0 || open >= end) return (i = end);
      const selector = text.slice(i, open).trim();
      if (selector.startsWith("@")) {
        // The block's end: its matching brace.
        let depth = 1;
        let j = open + 1;
        while (depth > 0 && j < text.length) {
          if (text[j] === "{") depth++;
          else if (text[j] === "}") depth--;
          j++;
        }
        i = open + 1;
        walk(true, j - 1);
        i = j;
        continue;
      }
      const close = text.indexOf("}", open);
      const body = text.slice(open + 1, close);
      const declarations = [...body.matchAll(/(--[\w-]+)\s*:\s*([^;]+)/g)].map((m) => [m[1], m[2].trim()] as [string, string]);
      rules.push({ selector, declarations, inMedia });
      i = close + 1;
    }
  };
  walk(false, text.length);
  return rules;
}

const INDEX = readFileSync(join(SRC, "index.css"), "utf8");
const ALL_CSS = filesUnder(SRC, [".css"]).map((f) => readFileSync(f, "utf8"));
const rootRules = parseRules(INDEX).filter((r) => !r.inMedia && /^:root(\.theme-[\w-]+)?$/.test(r.selector));
const localRules = ALL_CSS.flatMap(parseRules).filter((r) => !/^:root(\.theme-[\w-]+)?$/.test(r.selector));
const locallyDefined = new Set(localRules.flatMap((r) => r.declarations.map(([name]) => name)));

/** Every variable read anywhere on the page that the theme has to give. */
const USED = (() => {
  const sources = [...ALL_CSS, ...filesUnder(SRC, [".ts", ".tsx"]).map((f) => readFileSync(f, "utf8"))];
  const names = new Set<string>(Object.values(CANVAS_VARIABLES));
  for (const s of sources) for (const m of s.matchAll(/var\((--[\w-]+)/g)) names.add(m[1]);
  return [...names].filter((n) => !locallyDefined.has(n)).sort();
})();

const TRIPLETS = ["--background", "--card", "--card-2", "--foreground", "--muted-foreground", "--faint-foreground", "--primary", "--secondary", "--accent"];
const ACCENTS = ["--on", "--action", "--warn", "--on-ink"];
const NOT_COLOURS = new Set(["--radius", "--font", "--mono", "--brand-gradient"]);

/** The custom properties the root element has under a theme, cascade applied. */
function variablesFor(theme: string): Map<string, string> {
  const out = new Map<string, string>();
  // Rules with the theme class outrank the bare root whatever their order.
  for (const r of rootRules.filter((r) => r.selector === ":root")) for (const [k, v] of r.declarations) out.set(k, v);
  for (const r of rootRules.filter((r) => r.selector === `:root.theme-${theme}`)) for (const [k, v] of r.declarations) out.set(k, v);
  return out;
}

function ownVariables(theme: string): Set<string> {
  return new Set(rootRules.filter((r) => r.selector === `:root.theme-${theme}`).flatMap((r) => r.declarations.map(([k]) => k)));
}

function resolveVar(vars: Map<string, string>, name: string, seen: string[] = []): string {
  if (seen.includes(name)) throw new Error(`${name} refers to itself through ${seen.join(", ")}`);
  const value = vars.get(name);
  if (value === undefined) throw new Error(`${name} is not defined`);
  return value.replace(/var\((--[\w-]+)\)/g, (_, inner: string) => resolveVar(vars, inner, [...seen, name]));
}

const TRIPLET = /^(\d{1,3}(?:\.\d+)?) (\d{1,3}(?:\.\d+)?)% (\d{1,3}(?:\.\d+)?)%$/;

function validTriplet(text: string): boolean {
  const m = TRIPLET.exec(text.trim());
  return m !== null && Number(m[1]) < 360 && Number(m[2]) <= 100 && Number(m[3]) <= 100;
}

/** hsl(triplet) or hsl(triplet / alpha), the only colour form the theme variables use. */
function validColour(text: string): boolean {
  const m = /^hsl\(([^/)]+?)(?:\s*\/\s*([\d.]+))?\)$/.exec(text.trim());
  return m !== null && validTriplet(m[1]) && (m[2] === undefined || Number(m[2]) <= 1);
}

const THEME_IDS = THEMES.map((t) => t.id);

describe("themes × variables", () => {
  it("finds the variables the canvases and the stylesheets read", () => {
    expect(USED).toEqual(expect.arrayContaining([...Object.values(CANVAS_VARIABLES), "--on", "--on-ink", "--action", "--navy-3", "--primary", "--orange"]));
  });

  it("has a block for every theme but the base one, and none for a theme that does not exist", () => {
    const classes = new Set(rootRules.filter((r) => r.selector !== ":root").map((r) => r.selector.slice(":root.theme-".length)));
    expect([...classes].sort()).toEqual(THEME_IDS.filter((id) => id !== "quorvell").sort());
  });

  const others = THEME_IDS.filter((id) => id !== "quorvell");
  it.each(others.flatMap((theme) => [...TRIPLETS, ...ACCENTS].map((v) => [theme, v])))("%s sets %s itself", (theme, variable) => {
    expect(ownVariables(theme).has(variable)).toBe(true);
  });

  it.each(THEME_IDS.flatMap((theme) => USED.map((v) => [theme, v])))("%s gives %s a valid value", (theme, variable) => {
    const vars = variablesFor(theme);
    const value = resolveVar(vars, variable);
    if (NOT_COLOURS.has(variable)) expect(value.trim()).not.toBe("");
    else if (TRIPLETS.includes(variable)) expect(validTriplet(value), value).toBe(true);
    else expect(validColour(value), value).toBe(true);
  });

  it("resolves the canvases' colours to the theme's own palette", () => {
    // Spot checks that the derived variables follow the theme, not the base palette.
    expect(resolveVar(variablesFor("rose"), "--peri")).toBe("hsl(345 85% 63%)");
    expect(resolveVar(variablesFor("rose"), "--navy")).toBe("hsl(340 30% 5%)");
    expect(resolveVar(variablesFor("flat-steel"), "--on-ink")).toBe("hsl(220 30% 12%)");
    expect(resolveVar(variablesFor("quorvell"), "--warn")).toBe("hsl(16 100% 55%)");
    expect(resolveVar(variablesFor("ember"), "--ref")).toBe("hsl(30 25% 74%)");
  });
});

describe("theme choice", () => {
  afterEach(() => {
    localStorage.clear();
    window.history.replaceState(null, "", "/");
    document.documentElement.className = "";
  });

  it.each([
    ["?theme=rose", "ember", "rose"],
    ["?theme=nothing", "ember", "ember"],
    ["", "nothing", "gunmetal"],
    ["", null, "gunmetal"],
    ["?theme=quorvell", null, "quorvell"],
  ])("address %j with %j stored starts with %s", (search, stored, expected) => {
    window.history.replaceState(null, "", `/${search}`);
    if (stored) localStorage.setItem("kestrine.theme", stored);
    expect(initialTheme()).toBe(expected);
  });

  it("swaps the class on the root element and leaves none for the base palette", () => {
    const root = document.documentElement;
    applyTheme("rose");
    applyTheme("flat-blue");
    expect([...root.classList]).toEqual(["theme-flat-blue"]);
    expect(localStorage.getItem("kestrine.theme")).toBe("flat-blue");
    applyTheme("quorvell");
    expect([...root.classList]).toEqual([]);
    applyTheme("ember", false);
    expect(localStorage.getItem("kestrine.theme")).toBe("quorvell");
  });
});
