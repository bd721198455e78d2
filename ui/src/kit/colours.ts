// Theme colours for the canvases, resolved from the stylesheet's variables and cached per theme.
import { onThemeApplied } from "./themes";

export type Rgb = [number, number, number];

export interface Palette {
  navy: Rgb;
  navy2: Rgb;
  ink: Rgb;
  inkDim: Rgb;
  inkFaint: Rgb;
  line: Rgb;
  peri: Rgb;
  orange: Rgb;
  purple: Rgb;
  ref: Rgb;
}

/** The stylesheet variables each canvas colour is read from. */
export const CANVAS_VARIABLES: Record<keyof Palette, string> = {
  navy: "--navy",
  navy2: "--navy-2",
  ink: "--ink",
  inkDim: "--ink-dim",
  inkFaint: "--ink-faint",
  line: "--line-solid",
  peri: "--peri",
  orange: "--warn",
  purple: "--purple",
  ref: "--ref",
};

export const FALLBACK: Rgb = [124, 155, 255];

/** Reads rgb()/rgba() or six-digit hex; anything else gives the fallback colour. */
export function parseColour(text: string): Rgb {
  const t = text.trim();
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(t);
  if (rgb) return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])].map((v) => Math.round(v)) as Rgb;
  const hex = /^#([0-9a-f]{6})$/i.exec(t);
  if (hex) {
    const n = parseInt(hex[1], 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  return [...FALLBACK];
}

export function rgba(c: Rgb, alpha = 1): string {
  return alpha >= 1 ? `rgb(${c[0]}, ${c[1]}, ${c[2]})` : `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${alpha})`;
}

/** A "#RRGGBB" colour with a two-digit hex alpha, as the peer and snapshot traces use. */
export function withHexAlpha(colour: string, alphaHex: string): string {
  return /^#[0-9a-f]{6}$/i.test(colour) ? colour + alphaHex : colour;
}

const SNAPSHOT_COLOURS = ["#f2d24f", "#9be7ff", "#b98cff", "#8ce99a", "#ffb3c1", "#ffd166", "#c9a54a"];

/** A snapshot's colour, by its place in the snapshot list (a name not listed takes the first). */
export function snapshotColour(listed: readonly string[], name: string): string {
  const i = listed.indexOf(name);
  return SNAPSHOT_COLOURS[(i >= 0 ? i : 0) % SNAPSHOT_COLOURS.length];
}

let cached: Palette | null = null;
let version = 0;
onThemeApplied(() => {
  cached = null;
  version++;
});

/** Changes with every theme applied; cached drawings keyed by it are painted again. */
export function paletteVersion(): number {
  return version;
}

export function palette(): Palette {
  if (cached) return cached;
  const probe = document.createElement("span");
  probe.style.display = "none";
  document.body.appendChild(probe);
  const out = {} as Palette;
  for (const [key, variable] of Object.entries(CANVAS_VARIABLES) as [keyof Palette, string][]) {
    probe.style.color = `var(${variable})`;
    out[key] = parseColour(getComputedStyle(probe).color);
  }
  probe.remove();
  cached = out;
  return out;
}
