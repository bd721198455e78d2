// The mix against references and targets, what each part adds to the bus, and where in
// frequency and stereo position the mix has room. Plain data with sentences for the model.
import {
  AUDIBLE_DB,
  BANDS,
  THIRD_CENTRES,
  bandLevels,
  fixed,
  hzText,
  isSounding,
  mean,
  meanOfThirds,
  panPosition,
  peakDb,
  powerSumDb,
  round,
  thirdAt,
  type BandName,
  type MixSource,
  type Third,
} from "./sources";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const MID_RANGE = THIRD_CENTRES.filter((hz) => hz >= 100 && hz <= 8000);
const within = (lo: number, hi: number) => THIRD_CENTRES.filter((hz) => hz >= lo && hz <= hi);

/** Mean level of the thirds from 100 Hz to 8 kHz: what level matching takes out. */
export const matchLevel = (source: MixSource) => meanOfThirds(source, MID_RANGE);

/** Per centre the mix minus the level-matched reference; centres the reference lacks are left out. */
export function tonalDeltas(mix: MixSource, reference: MixSource): { offset: number; deltas: { hz: number; delta: number }[] } {
  const offset = matchLevel(mix) - matchLevel(reference);
  const deltas: { hz: number; delta: number }[] = [];
  for (const t of mix.thirds) {
    if (t.hz < 31.5 || t.hz > 16000) continue;
    const ref = thirdAt(reference, t.hz);
    if (ref) deltas.push({ hz: t.hz, delta: t.db - offset - ref.db });
  }
  return { offset, deltas };
}

export interface TonalCompare {
  offsetDb: number;
  differences: { band: string; deltaDb: number }[];
  summary: string[];
}

/** The tone of the mix against a reference, level-matched over 100 Hz-8 kHz. */
export function tonalCompare(mix: MixSource, reference: MixSource): TonalCompare {
  const { offset, deltas } = tonalDeltas(mix, reference);
  const summary = deltas
    .filter((d) => Math.abs(d.delta) >= 3)
    .sort((a, b) => Math.abs(b.delta) - Math.abs(a.delta))
    .slice(0, 6)
    .map((d) => `${hzText(d.hz)}: ${d.delta > 0 ? "+" : ""}${fixed(d.delta)} dB against ${reference.name}`);
  return { offsetDb: round(offset), differences: deltas.map((d) => ({ band: hzText(d.hz), deltaDb: round(d.delta) })), summary };
}

/** A note when the references are mastered and the mix is not yet (crest 4 dB or more over theirs). */
export function masteredNote(mix: MixSource, references: readonly MixSource[]): string | null {
  const crests = references.map((r) => r.crestDb).filter((c): c is number => isNum(c) && c > 0);
  if (crests.length === 0 || !isNum(mix.crestDb)) return null;
  const s = mean(crests);
  if (mix.crestDb - s < 4) return null;
  return `The references are mastered (crest ${fixed(s)} dB against the mix's ${fixed(mix.crestDb)} dB): put a limiter on the mix while comparing (bypass it after), or the low end and transients read stronger than they will be.`;
}

/** One target from several references, each first level-matched to the mix. */
export function referenceTarget(mix: MixSource, references: readonly MixSource[]): MixSource {
  const level = matchLevel(mix);
  const offsets = references.map((r) => level - matchLevel(r));
  const thirds: Third[] = [];
  for (const hz of THIRD_CENTRES) {
    const held = references.map((r, i) => ({ t: thirdAt(r, hz), o: offsets[i] })).filter((x) => x.t !== undefined);
    if (held.length === 0) continue;
    thirds.push({
      hz,
      db: mean(held.map((x) => x.t!.db + x.o)),
      l: mean(held.map((x) => x.t!.l + x.o)),
      r: mean(held.map((x) => x.t!.r + x.o)),
    });
  }
  const lufsMean = (key: string) => mean(references.map((r) => (isNum(r.lufs?.[key]) ? (r.lufs![key] as number) : -100)));
  return {
    name: references.length === 1 ? references[0].name : `the ${references.length} references`,
    thirds,
    correlation: mean(references.map((r) => (isNum(r.correlation) ? r.correlation : 0))),
    lufs: { short: lufsMean("short"), integrated: lufsMean("integrated") },
  };
}

/** Regions a target plan moves, with the EQ Eight band it uses; a region holds lo ≤ hz ≤ hi. */
export const TARGET_REGIONS = [
  { name: "low end", lo: 31.5, hi: 125, hz: 72, type: "bell", q: 0.8, band: 2 },
  { name: "low mids", lo: 160, hi: 500, hz: 290, type: "bell", q: 1, band: 3 },
  { name: "mids", lo: 630, hi: 2000, hz: 1100, type: "bell", q: 0.9, band: 4 },
  { name: "presence", lo: 2500, hi: 6300, hz: 3900, type: "bell", q: 0.9, band: 5 },
  { name: "air", lo: 8000, hi: 16000, hz: 10500, type: "high_shelf", q: 0.7, band: 6 },
] as const;

export interface PlanMove {
  region: string;
  track: string;
  band: number;
  type: string;
  hz: number;
  q: number;
  step_db: number;
  why: string;
}

export interface TargetPlan {
  distance_db: number;
  regions: { region: string; delta_db: number }[];
  moves: PlanMove[];
  notes: string[];
}

const LOW_PART = /bass|sub|kick|808/i;

/** Small EQ steps toward a target, each on the part that carries most of the region. */
export function targetPlan(mix: MixSource, target: MixSource, parts: readonly MixSource[] = [], maxStep = 2.5): TargetPlan {
  const { deltas } = tonalDeltas(mix, target);
  const deltaAt = new Map(deltas.map((d) => [d.hz, d.delta]));
  const span = within(40, 16000);
  const distance = Math.sqrt(mean(span.map((hz) => (deltaAt.get(hz) ?? 0) ** 2)));
  const playing = parts.filter((p) => !p.bus && isSounding(p));

  const regions: TargetPlan["regions"] = [];
  const moves: PlanMove[] = [];
  TARGET_REGIONS.forEach((region, k) => {
    const inRegion = within(region.lo, region.hi).map((hz) => deltaAt.get(hz)).filter(isNum);
    if (inRegion.length === 0) return;
    const delta = mean(inRegion);
    regions.push({ region: region.name, delta_db: round(delta) });
    if (Math.abs(delta) < 1.5 || playing.length === 0) return;
    let candidates = playing;
    if (region.lo >= 1500) {
      const upper = playing.filter((p) => !LOW_PART.test(p.name));
      if (upper.length > 0) candidates = upper;
    }
    const chosen = candidates.reduce((a, b) => (powerSumDb(b, region.lo, region.hi) > powerSumDb(a, region.lo, region.hi) ? b : a));
    const step = Math.min(maxStep, Math.round(Math.abs(delta) * 0.6 * 2) / 2);
    if (step < 0.5) return;
    const more = delta > 0;
    moves.push({
      region: region.name,
      track: chosen.name,
      band: region.band,
      type: region.type,
      hz: Math.round(region.hz * (1 + 0.03 * ((k % 3) - 1))),
      q: region.q,
      step_db: more ? -step : Math.min(step, 2),
      why: more
        ? `The mix has ${fixed(delta)} dB more ${region.name} than ${target.name}; ${chosen.name} carries most of it.`
        : `The mix has ${fixed(Math.abs(delta))} dB less ${region.name} than ${target.name}; a small lift on ${chosen.name}, which carries most of it (or cut what masks it).`,
    });
  });

  const notes: string[] = [];
  const ms = mix.lufs?.short;
  const ts = target.lufs?.short;
  if (isNum(ms) && isNum(ts) && Math.abs(ms - ts) >= 1)
    notes.push(
      `Loudness: the mix runs ${fixed(Math.abs(ms - ts))} LU ${ms > ts ? "louder" : "quieter"} short-term than ${target.name} (${fixed(ms)} vs ${fixed(ts)} LUFS). Match at the limiter, not the faders, before judging tone.`,
    );
  const mastered = masteredNote(mix, [target]);
  if (mastered) notes.push(mastered);
  const mc = mix.correlation;
  const tc = target.correlation;
  if (isNum(mc) && isNum(tc) && Math.abs(mc - tc) > 0.15)
    notes.push(
      mc < tc
        ? `Width: the mix is wider than ${target.name} (correlation ${fixed(mc, 2)} vs ${fixed(tc, 2)}): narrow the widest parts or mono more of the low mids.`
        : `Width: the mix is narrower than ${target.name} (correlation ${fixed(mc, 2)} vs ${fixed(tc, 2)}): widen pads and effects returns, keep kick, bass and lead centred.`,
    );
  return { distance_db: round(distance, 2), regions, moves, notes };
}

export interface CorridorReview {
  references: { name: string; distance_db: number }[];
  closest: string | null;
  outside: { from: string; to: string; by_db: number; verdict: string }[];
  summary: string;
}

/** The mix against the corridor several references span, each level-matched to the mix. */
export function corridorReview(mix: MixSource, references: readonly MixSource[]): CorridorReview {
  const ranked = references
    .map((r) => ({ name: r.name, distance_db: targetPlan(mix, r).distance_db }))
    .sort((a, b) => a.distance_db - b.distance_db);
  const level = matchLevel(mix);
  const offsets = references.map((r) => level - matchLevel(r));

  type Run = { lo: number; hi: number; side: 1 | -1; by: number[] };
  const runs: Run[] = [];
  let open: Run | null = null;
  for (const hz of within(40, 16000)) {
    const own = thirdAt(mix, hz);
    const values = references.map((r, i) => (thirdAt(r, hz)?.db ?? NaN) + offsets[i]).filter(isNum);
    let side: 1 | -1 | 0 = 0;
    let by = 0;
    if (own && values.length > 0) {
      const top = Math.max(...values) + 1;
      const bottom = Math.min(...values) - 1;
      if (own.db > top) [side, by] = [1, own.db - top];
      else if (own.db < bottom) [side, by] = [-1, own.db - bottom];
    }
    if (side === 0) {
      open = null;
      continue;
    }
    if (open && open.side === side) {
      open.hi = hz;
      open.by.push(by);
    } else {
      open = { lo: hz, hi: hz, side, by: [by] };
      runs.push(open);
    }
  }
  const outside = runs
    .map((r) => {
      const by = mean(r.by);
      const from = hzText(r.lo);
      const to = hzText(r.hi);
      return { from, to, by_db: round(by), verdict: `${from}-${to} sits ${fixed(Math.abs(by))} dB ${r.side > 0 ? "above" : "below"} every reference.` };
    })
    .sort((a, b) => Math.abs(b.by_db) - Math.abs(a.by_db));

  const closest = ranked[0]?.name ?? null;
  const parts: string[] = [];
  if (closest !== null) {
    const last = ranked[ranked.length - 1];
    parts.push(
      `Closest to ${closest} (${fixed(ranked[0].distance_db)} dB from it${ranked.length > 1 ? `; furthest from ${last.name}, ${fixed(last.distance_db)} dB` : ""}).`,
    );
  }
  parts.push(...outside.slice(0, 4).map((o) => o.verdict));
  const mastered = masteredNote(mix, references);
  if (mastered) parts.push(mastered);
  return { references: ranked, closest, outside, summary: parts.join(" ") };
}

export interface Contribution {
  part: string;
  regions: Record<BandName, number>;
  adds: BandName[];
  cancels: BandName[];
  verdict: string;
}

/**
 * What each part adds to the bus, from a full capture and one capture per part with that part
 * muted. spread: per band, how far two full captures differ (0.7 dB when not given).
 */
export function contributionVerdicts(
  full: MixSource,
  withouts: readonly { part: string; bus: MixSource }[],
  spread: Partial<Record<BandName, number>> = {},
): Contribution[] {
  const threshold = Object.fromEntries(BANDS.map((b) => [b.name, Math.max(1.5, 2 * (spread[b.name] ?? 0.7))])) as Record<BandName, number>;
  const floor = Math.min(...Object.values(threshold));
  const fullLevels = bandLevels(full);
  return withouts.map(({ part, bus }) => {
    const without = bandLevels(bus);
    const regions = Object.fromEntries(BANDS.map((b) => [b.name, round(fullLevels[b.name] - without[b.name])])) as Record<BandName, number>;
    const names = BANDS.map((b) => b.name);
    const adds = names.filter((b) => regions[b] >= threshold[b]);
    const cancels = names.filter((b) => regions[b] <= -threshold[b]);
    let verdict: string;
    if (cancels.length > 0) {
      const worst = cancels.reduce((a, b) => (regions[b] < regions[a] ? b : a));
      const others = cancels.filter((b) => b !== worst);
      verdict = `${part} takes ${fixed(Math.abs(regions[worst]))} dB out of the ${worst}${others.length > 0 ? ` (and ${others.join(", ")})` : ""}: it is out of phase with what it joins there. A parallel path that skips a filter or delay the dry path has, a flipped polarity or a layer fighting its twin; route it through the same stem, flip it or high-pass it.`;
    } else if (adds.length === 0) {
      verdict = `${part} adds nothing the bus can measure here (under ${fixed(floor)} dB anywhere): masked, too quiet, or not playing in this section.`;
    } else {
      const most = adds.reduce((a, b) => (regions[b] > regions[a] ? b : a));
      verdict = `${part} carries the ${adds.join(", ")} (most in the ${most}, +${fixed(regions[most])} dB).`;
      if (adds.includes("low-mid") && regions["low-mid"] >= 3) verdict += " It is a big share of the low-mids: if the mix is muddy, start here.";
    }
    return { part, regions, adds, cancels, verdict };
  });
}

/** Stereo cells in position units: [lo, hi). */
export const STEREO_CELLS = [
  { name: "left", lo: -1.01, hi: -0.2 },
  { name: "centre", lo: -0.2, hi: 0.2 },
  { name: "right", lo: 0.2, hi: 1.01 },
] as const;

/** A run of neighbouring centres of one cell; lo_hz and hi_hz are its first and last centres. */
export interface SpaceRun {
  position: string;
  from: string;
  to: string;
  lo_hz: number;
  hi_hz: number;
}

/** Where in frequency and stereo position nothing plays (free) or three or more parts do (crowded). */
export function spaceMap(sources: readonly MixSource[]): { free: SpaceRun[]; crowded: SpaceRun[] } {
  const ps = sources.filter((s) => !s.bus && isSounding(s));
  const peaks = new Map(ps.map((p) => [p, peakDb(p)]));
  const free: SpaceRun[] = [];
  const crowded: SpaceRun[] = [];
  for (const cell of STEREO_CELLS) {
    let open: { state: "free" | "crowded"; run: SpaceRun } | null = null;
    for (const hz of within(63, 12500)) {
      const loudest = Math.max(-Infinity, ...ps.map((p) => thirdAt(p, hz)?.db ?? -Infinity));
      const count = ps.filter((p) => {
        const t = thirdAt(p, hz);
        if (!t) return false;
        const pos = panPosition(t);
        return t.db > AUDIBLE_DB && t.db >= (peaks.get(p) as number) - 18 && t.db >= loudest - 18 && pos >= cell.lo && pos < cell.hi;
      }).length;
      const state = count === 0 ? "free" : count >= 3 ? "crowded" : null;
      if (state !== null && open && open.state === state) {
        open.run.hi_hz = hz;
        open.run.to = hzText(hz);
      } else if (state !== null) {
        open = { state, run: { position: cell.name, from: hzText(hz), to: hzText(hz), lo_hz: hz, hi_hz: hz } };
        (state === "free" ? free : crowded).push(open.run);
      } else open = null;
    }
  }
  return { free, crowded };
}

/** Where a part fits: for each of its strong centres the free cells there, or a cut when there are none. */
export function fitPart(part: MixSource, sources: readonly MixSource[]): { part: string; strongest: string[]; suggestion: string[] } {
  const range = part.thirds.filter((t) => t.hz >= 63 && t.hz <= 12500);
  const loudest = Math.max(-Infinity, ...range.map((t) => t.db));
  const strong = range.filter((t) => t.db >= loudest - 6).map((t) => t.hz);
  const map = spaceMap(sources.filter((s) => s !== part && s.name !== part.name));
  // Run edges are the centres as numbers: "1.3 kHz" is the text of 1250 Hz, not its value.
  const cellsAt = (runs: SpaceRun[], hz: number) => runs.filter((r) => r.lo_hz <= hz && hz <= r.hi_hz).map((r) => r.position);
  const suggestion = strong.map((hz) => {
    const freeCells = cellsAt(map.free, hz);
    const crowdedCells = cellsAt(map.crowded, hz);
    if (freeCells.length > 0)
      return `${hzText(hz)}: room ${freeCells.join(" and ")}${crowdedCells.length > 0 ? `; ${crowdedCells.join(", ")} is crowded` : ""}`;
    return `${hzText(hz)}: no free position; cut 2-3 dB here on this part or on the one that matters less${crowdedCells.length > 0 ? ` (${crowdedCells.join(", ")} crowded)` : ""}`;
  });
  return { part: part.name, strongest: strong.map(hzText), suggestion };
}
