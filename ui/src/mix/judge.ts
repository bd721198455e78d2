// The mix check: each part on its own (mud, harshness, phase, low-end width, width and
// character per band, energy under 30 Hz, depth) and the parts against each other (collisions,
// low-mid stacking, low-end cancelling, too many parts up front). Verdicts are sentences for
// the model, which passes them on to the producer.
import {
  AUDIBLE_DB,
  BANDS,
  PRESENT_DB,
  THIRD_CENTRES,
  bandLevels,
  character,
  dbPower,
  dropParents,
  fixed,
  hzText,
  isInside,
  isSounding,
  mean,
  meanOfThirds,
  panPosition,
  peakDb,
  positionName,
  powerDb,
  round,
  thirdAt,
  type BandName,
  type Character,
  type MixSource,
} from "./sources";

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// --- One part ----------------------------------------------------------------------------------

export interface MudReading {
  excessDb: number;
  at: string;
  verdict: string;
}

export function mudReading(source: MixSource): MudReading {
  const low = [200, 250, 315, 400, 500];
  const excess = meanOfThirds(source, low) - mean([meanOfThirds(source, [100, 125, 160]), meanOfThirds(source, [630, 800, 1000])]);
  const loudest = low.map((hz) => thirdAt(source, hz)).reduce((a, b) => (b && (!a || b.db > a.db) ? b : a), undefined);
  const at = hzText(loudest?.hz ?? 250);
  const x = fixed(excess);
  const verdict =
    excess > 4
      ? `Muddy: the low mids sit ${x} dB over their neighbours, most at ${at}. Solo that band in Kestrine to hear it, then a 2-3 dB bell cut there (Q about 1.5), or a high-pass if the part needs no low end.`
      : excess > 2
        ? `A little full around ${at} (+${x} dB); fine alone, watch it when other parts stack there.`
        : "Clear in the low mids.";
  return { excessDb: round(excess), at, verdict };
}

export function harshReading(source: MixSource): { overMidsDb: number; crestDb: number; verdict: string } | null {
  const h = source.harsh;
  if (!h) return null;
  const crest = Math.max(h.crest3k, h.crest7k);
  const level = Math.max(h.level3k, h.level7k);
  const x = meanOfThirds(source, [2500, 3150, 4000, 5000, 6300]) - meanOfThirds(source, [630, 800, 1000, 1250]);
  if (!(x > 2 && level > -60)) return null;
  const verdict =
    crest > 10
      ? `Upper mids spike in the attacks (crest ${fixed(crest)} dB, ${fixed(x)} dB over the mids): tame the transients (a fast compressor or a transient shaper), not an EQ cut.`
      : `Upper mids are steady and forward (${fixed(x)} dB over the mids): tonal harshness, a bell cut around 3-5 kHz or a dynamic EQ.`;
  return { overMidsDb: round(x), crestDb: round(crest), verdict };
}

export interface PhaseReading {
  correlation: number;
  verdict: string;
  between_phrases?: true;
}

export function phaseReading(source: MixSource): PhaseReading | null {
  const c = source.correlation;
  if (!isNum(c)) return null;
  const m = source.lufs?.momentary;
  const s = source.lufs?.short;
  const between = isNum(m) && isNum(s) && m < s - 6;
  if (c < 0.2 && between)
    return {
      correlation: round(c, 2),
      verdict: `Read between phrases (momentary ${fixed(s - m, 0)} dB under short-term): that is the tails, reverb and ping-pong echoes, not the part. Read it again while it plays before changing anything.`,
      between_phrases: true,
    };
  const verdict =
    c < -0.2
      ? "Out of phase: L and R cancel in mono. Check polarity, a stereo widener or a mis-aligned double."
      : c < 0.2
        ? "Very wide: it will thin out in mono. Narrow it or keep it off the centre parts."
        : "Mono-safe.";
  return { correlation: round(c, 2), verdict };
}

export function lowWidthReading(source: MixSource): { spread: number; verdict: string } | null {
  const low = source.thirds.filter((t) => t.hz >= 40 && t.hz < 150 && t.db > AUDIBLE_DB);
  if (low.length === 0) return null;
  const spread = mean(low.map((t) => Math.abs(panPosition(t))));
  return {
    spread: round(spread, 2),
    verdict:
      spread > 0.25
        ? "The low end is off-centre or wide: mono it below about 120 Hz (Utility Bass Mono) so it hits the same in every system."
        : "Low end centred.",
  };
}

export const DEPTH_MOVES = {
  back: "Push it back: high-cut around 6-9 kHz, more of the reverb send (pre-delay short), soften the attack (slower transient or a gentle compressor), widen it a little, a dB or two quieter.",
  front: "Bring it forward: keep or lift the 3-8 kHz presence and air, dry it (less send, or a short pre-delayed room), keep the transients (faster attack off, or a transient shaper), narrow it toward the centre.",
};

export interface DepthReading {
  score: number;
  place: "back" | "middle" | "front";
  cues: { cue: string; value: string; score: number }[];
  move: typeof DEPTH_MOVES;
}

/** Where a part sits front to back, from brightness, attack, width and air; a narrow part scores toward the front. */
export function depthReading(source: MixSource): DepthReading {
  let total = 0;
  let weighted = 0;
  let high = 0;
  for (const t of source.thirds) {
    const p = dbPower(t.db);
    total += p;
    weighted += t.hz * p;
    if (t.hz >= 6300) high += p;
  }
  const u = total > 0 ? weighted / total : 0;
  const d = total > 0 ? 10 * Math.log10(high / total + 1e-12) : -100;
  const m = isNum(source.crestDb) ? source.crestDb : 0;
  let diff = 0;
  let sum = 0;
  for (const t of source.thirds.filter((t) => t.hz >= 60 && t.hz <= 16000)) {
    const L = 10 ** (t.l / 20);
    const R = 10 ** (t.r / 20);
    diff += Math.abs(R - L);
    sum += L + R;
  }
  const g = sum > 0 ? diff / sum : 0;
  const scores = {
    brightness: clamp01(Math.log2(Math.max(u, 100) / 400) / Math.log2(10)),
    attack: clamp01((m - 6) / 12),
    width: clamp01(1 - g / 0.6),
    air: clamp01((d + 30) / 24),
  };
  const score = mean(Object.values(scores));
  return {
    score: round(score, 2),
    place: score < 0.38 ? "back" : score > 0.62 ? "front" : "middle",
    cues: [
      { cue: "brightness", value: hzText(u), score: round(scores.brightness, 2) },
      { cue: "attack", value: `${fixed(m)} dB crest`, score: round(scores.attack, 2) },
      { cue: "width", value: `${Math.round(g * 100)}%`, score: round(scores.width, 2) },
      { cue: "air", value: `${fixed(d, 0)} dB above 6 kHz`, score: round(scores.air, 2) },
    ],
    move: DEPTH_MOVES,
  };
}

export interface WidthReading {
  bands: { band: string; side_minus_mid_db: number; correlation?: number; mono_loss_db: number }[];
  verdicts: string[];
}

/** Side against mid per band, from the dynamics, else from the thirds' side levels; null without either. */
export function widthReading(source: MixSource): WidthReading | null {
  type Row = { band: string; mid: number; side: number; correlation?: number };
  let rows: Row[];
  if (source.dynamics) rows = source.dynamics.map((d) => ({ band: d.name, mid: d.midDb, side: d.sideDb, correlation: d.correlation }));
  else if (source.thirds.some((t) => isNum(t.s)))
    rows = BANDS.map((b) => {
      const inBand = source.thirds.filter((t) => t.hz >= b.lo && t.hz < b.hi);
      return {
        band: b.name,
        mid: powerDb(inBand.reduce((s, t) => s + dbPower(t.db), 0)),
        side: powerDb(inBand.reduce((s, t) => s + (isNum(t.s) ? dbPower(t.s) : 0), 0)),
      };
    });
  else return null;

  const totalOf = (r: Row) => 10 * Math.log10(dbPower(r.mid) + dbPower(r.side));
  const loudest = Math.max(...rows.map(totalOf));
  const kept = rows.filter((r) => r.mid > PRESENT_DB && totalOf(r) >= loudest - 24);
  if (kept.length === 0) return null;

  const monoLoss = (r: Row) => 10 * Math.log10((dbPower(r.mid) + dbPower(r.side)) / Math.max(dbPower(r.mid), 1e-14));
  const bands = kept.map((r) => ({
    band: r.band,
    side_minus_mid_db: round(r.side - r.mid),
    ...(isNum(r.correlation) ? { correlation: round(r.correlation, 2) } : {}),
    mono_loss_db: round(monoLoss(r)),
  }));

  const verdicts: string[] = [];
  const low = kept.filter((r) => (r.band === "sub" || r.band === "kick-bass") && r.side - r.mid > -12);
  if (low.length > 0) {
    const largest = Math.max(...low.map((r) => r.side - r.mid));
    verdicts.push(
      `Not mono in the low end: the side is only ${fixed(Math.abs(largest), 0)} dB under the mid in the ${low.map((r) => r.band).join(" and ")}. Mono it below about 100-120 Hz (Utility Bass Mono) and keep the width above, where it can be heard: a fully mono bass loses its upper width too.`,
    );
  }
  const wide = kept.filter((r) => r.band !== "sub" && r.band !== "kick-bass" && r.side - r.mid >= 0);
  if (wide.length > 0) {
    const loss = Math.max(...wide.map(monoLoss));
    verdicts.push(
      `Side at or over mid in the ${wide.map((r) => r.band).join(", ")}: ${wide.length > 1 ? "those bands thin" : "that band thins"} out in mono (up to ${fixed(loss)} dB). Narrow it there (a mid/side EQ, less widener) and check in mono.`,
    );
  }
  const flipped = kept.filter((r) => isNum(r.correlation) && r.correlation < -0.2);
  if (flipped.length > 0) {
    const lowest = Math.min(...flipped.map((r) => r.correlation as number));
    verdicts.push(
      `Out of phase in the ${flipped.map((r) => r.band).join(", ")} (correlation ${fixed(lowest, 2)}): it cancels there in mono. A widener, a mis-aligned double or a flipped side.`,
    );
  }
  return { bands, verdicts };
}

/** Short, sustained or mixed per audible band, from the dynamics only. */
export function characterReading(source: MixSource): Record<string, Character> | null {
  if (!source.dynamics) return null;
  const loudest = Math.max(...source.dynamics.map((d) => d.midDb));
  const out: Record<string, Character> = {};
  for (const d of source.dynamics) if (d.midDb > PRESENT_DB && d.midDb >= loudest - 24) out[d.name] = character(d.transientDb);
  return Object.keys(out).length > 0 ? out : null;
}

export function infrasonicReading(source: MixSource): { excessDb: number; verdict: string } | null {
  const sum = (keep: (hz: number) => boolean) => powerDb(source.thirds.filter((t) => keep(t.hz)).reduce((s, t) => s + dbPower(t.db), 0));
  const i = sum((hz) => hz < 30);
  const t = sum((hz) => hz >= 40 && hz <= 63);
  if (i <= AUDIBLE_DB || t <= AUDIBLE_DB) return null;
  const s = i - t;
  if (s < -3) return null;
  return {
    excessDb: round(s),
    verdict: `Energy under 30 Hz about as strong as 40-63 Hz (${s > 0 ? "+" : ""}${fixed(s)} dB): little of it is heard and it eats the limiter. A gentle high-pass at 20-25 Hz, 12 dB/oct on a kick or bass (steeper cuts smear the transient), and check the sub's tuning and distortion first.`,
  };
}

export interface PartReading {
  name: string;
  silent: boolean;
  mud: MudReading | null;
  harsh: ReturnType<typeof harshReading>;
  phase: PhaseReading | null;
  lowWidth: ReturnType<typeof lowWidthReading>;
  depth: DepthReading | null;
  width?: WidthReading;
  character?: Record<string, Character>;
  infrasonic?: { excessDb: number; verdict: string };
}

/** Every reading of one part on its own; a silent part gets nulls. */
export function partReading(source: MixSource): PartReading {
  const silent = !isSounding(source);
  if (silent) return { name: source.name, silent, mud: null, harsh: null, phase: null, lowWidth: null, depth: null };
  const out: PartReading = {
    name: source.name,
    silent,
    mud: mudReading(source),
    harsh: harshReading(source),
    phase: phaseReading(source),
    lowWidth: lowWidthReading(source),
    depth: depthReading(source),
  };
  const width = widthReading(source);
  if (width) out.width = width;
  const chars = characterReading(source);
  if (chars) out.character = chars;
  const infra = infrasonicReading(source);
  if (infra) out.infrasonic = infra;
  return out;
}

// --- Parts against each other ------------------------------------------------------------------

const parts = (sources: readonly MixSource[]) => sources.filter((s) => !s.bus && isSounding(s));

export interface Collision {
  from: string;
  to: string;
  lo_hz: number;
  hi_hz: number;
  position: string;
  who: string[];
  severity: number;
  advice: string;
  fix?: "duck" | "timing" | "mirror_eq";
  characters?: Record<string, Character>;
}

interface Hit {
  hz: number;
  who: string[];
  pos: number;
  spread: number;
}

/** The hits at each centre: parts of nearly equal level in nearly the same stereo place. */
export function collisionHits(sources: readonly MixSource[]): Hit[] {
  const ps = parts(sources);
  if (ps.length < 2) return [];
  const peaks = new Map(ps.map((p) => [p, peakDb(p)]));
  const hits: Hit[] = [];
  for (const hz of THIRD_CENTRES.filter((c) => c >= 40 && c <= 16000)) {
    const at = (p: MixSource) => thirdAt(p, hz);
    let candidates = dropParents(ps.filter((p) => {
      const t = at(p);
      return t !== undefined && t.db > AUDIBLE_DB && t.db >= (peaks.get(p) as number) - 15;
    }));
    if (candidates.length < 2) continue;
    const loudest = Math.max(...candidates.map((p) => at(p)!.db));
    candidates = candidates.filter((p) => at(p)!.db >= loudest - 6);
    if (candidates.length < 2) continue;
    const placed = candidates.map((p) => ({ p, pos: panPosition(at(p)!), db: at(p)!.db })).sort((a, b) => a.pos - b.pos);
    let cluster = [placed[0]];
    const close = () => {
      if (cluster.length >= 2) {
        const dbs = cluster.map((c) => c.db);
        hits.push({ hz, who: cluster.map((c) => c.p.name).sort(), pos: mean(cluster.map((c) => c.pos)), spread: Math.max(...dbs) - Math.min(...dbs) });
      }
    };
    for (const next of placed.slice(1)) {
      if (next.pos - cluster[cluster.length - 1].pos < 0.35) cluster.push(next);
      else {
        close();
        cluster = [next];
      }
    }
    close();
  }
  return hits;
}

function bandOf(hz: number): BandName | undefined {
  return BANDS.find((b) => hz >= b.lo && hz < b.hi)?.name;
}

function characterAt(source: MixSource | undefined, hz: number): Character | undefined {
  const band = bandOf(hz);
  const row = source?.dynamics?.find((d) => d.name === band);
  return row && row.midDb > PRESENT_DB ? character(row.transientDb) : undefined;
}

/** Parts holding the same frequencies in the same place, as runs of neighbouring centres, most severe first. */
export function collisions(sources: readonly MixSource[]): Collision[] {
  type Run = { lo: number; hi: number; who: string[]; positions: number[]; severity: number };
  const runs: Run[] = [];
  const previousCentre = (hz: number) => THIRD_CENTRES[THIRD_CENTRES.indexOf(hz as (typeof THIRD_CENTRES)[number]) - 1];
  for (const hit of collisionHits(sources)) {
    // The run of the same parts that ended at the centre before: two groups colliding at one
    // centre keep their own runs.
    const key = hit.who.join("\n");
    const run = runs.find((r) => r.who.join("\n") === key && r.hi === previousCentre(hit.hz));
    const weight = hit.who.length * (1 - hit.spread / 12);
    if (run) {
      run.hi = hit.hz;
      run.positions.push(hit.pos);
      run.severity += weight;
    } else runs.push({ lo: hit.hz, hi: hit.hz, who: hit.who, positions: [hit.pos], severity: weight });
  }

  const byName = new Map(sources.map((s) => [s.name, s]));
  const edge = 2 ** (1 / 6);
  const result = runs.map((run): Collision => {
    const who = [...run.who].sort((a, b) => Number(Boolean(byName.get(b)?.hero)) - Number(Boolean(byName.get(a)?.hero)));
    const from = hzText(run.lo);
    const to = hzText(run.hi);
    const out: Collision = {
      from,
      to,
      lo_hz: Math.round(run.lo / edge),
      hi_hz: Math.round(run.hi * edge),
      position: positionName(mean(run.positions)),
      who,
      severity: round(run.severity),
      advice: "",
    };
    const centre = Math.sqrt(run.lo * run.hi);
    const range = `${from}-${to}`;
    const [a, b] = who;
    const ca = characterAt(byName.get(a), centre);
    const cb = characterAt(byName.get(b), centre);
    const hero = [a, b].find((n) => byName.get(n)?.hero);
    if (ca && cb) {
      const lead = hero ?? a;
      const other = lead === a ? b : a;
      if ((ca === "short" && cb === "sustained") || (ca === "sustained" && cb === "short")) {
        const short = ca === "short" ? a : b;
        const sustained = short === a ? b : a;
        out.fix = "duck";
        out.advice = `${short} is short and ${sustained} sustained in ${range}: duck ${sustained} from ${short} (a sidechain keyed from ${short}, fast attack, release with the groove, a few dB) so it gives way only on the hits. An EQ cut would thin ${sustained} all the time to fix a moment.`;
        if (hero && hero !== short) out.advice += ` ${hero} is the hero: duck it lightly, or cut ${short} instead.`;
      } else if (ca === "short" && cb === "short") {
        out.fix = "timing";
        out.advice = `Both hit in ${range}: ${lead} and ${other} share the transient. Let one own it: shorten or tune ${other}, move it off the hit (a few ms, or another step), or cut ${other} there.`;
      } else {
        out.fix = "mirror_eq";
        out.advice = `Both sustain in ${range}: mirror-EQ them, a 2-3 dB bell cut on ${other} where ${lead} peaks and, if it needs it, a small lift on ${lead} there; or pan them apart.`;
        if (hero) out.advice += ` ${hero} is the hero and keeps the space.`;
      }
      out.characters = { [a]: ca, [b]: cb };
    } else {
      const names = `${a} and ${b}`;
      out.advice =
        centre < 130
          ? `${names} share the low end: let the kick own its punch (around 50-80 Hz) and the bass the body, or sidechain the bass to the kick (fast, 2-4 dB).`
          : centre < 650
            ? `Mud zone: ${names} both hold ${range}. Cut 2-3 dB there on the one that matters less (pads, guitars, keys before vocals and bass), or high-pass it higher.`
            : centre < 2500
              ? `${names} mask each other in the mids (${range}): pan them apart, or a bell cut on the supporting part where the lead is strongest.`
              : centre < 8000
                ? `Presence clash (${range}): ${names} fight for the same bite. A dynamic EQ dip on the supporting part keyed from the lead, or pan them apart.`
                : `${names} share the air (${range}): shelf the highs down on the one that should sit behind.`;
    }
    return out;
  });
  return result.sort((x, y) => y.severity - x.severity);
}

/** Three or more parts that put their weight in 200-400 Hz; null for fewer. */
export function lowMidStack(sources: readonly MixSource[]): { tracks: string[]; verdict: string } | null {
  const stacked = dropParents(parts(sources).filter((p) => meanOfThirds(p, [200, 250, 315, 400]) >= peakDb(p) - 8));
  if (stacked.length < 3) return null;
  const tracks = stacked.map((p) => p.name);
  return {
    tracks,
    verdict: `${tracks.length} tracks put their weight in 200-400 Hz (${tracks.join(", ")}). Pick the one or two that own it (bass, the main chord part) and cut or high-pass the rest there; 2 dB each across three parts clears more than 6 dB on one.`,
  };
}

export interface Cancelling {
  group: string;
  parts: string[];
  band: BandName;
  deficit_db: number;
  verdict: string;
}

const CANCEL_THRESHOLD_DB = 4;

/**
 * Low end the parts add up to but the group or bus lacks: they cancel. A part's level counts its
 * fader; a fader at -inf or a muted track is silent and adds nothing.
 */
export function cancellingReading(sources: readonly MixSource[]): Cancelling[] {
  const out: Cancelling[] = [];
  for (const r of sources.filter(isSounding)) {
    const members = dropParents(parts(sources).filter((p) => p !== r && (r.bus || isInside(p.name, r.name))));
    if (members.length < 2) continue;
    const own = bandLevels(r);
    const levels = members.map((p) => ({ p, bands: bandLevels(p) }));
    for (const band of ["sub", "kick-bass"] as const) {
      const heard = levels
        .map(({ p, bands }) => ({ name: p.name, level: bands[band] + (p.faderDb ?? 0) }))
        .filter((x) => x.level > PRESENT_DB);
      if (heard.length < 2 || own[band] <= PRESENT_DB) continue;
      const loudest = Math.max(...heard.map((x) => x.level));
      const loud = heard.filter((x) => x.level >= loudest - 10);
      if (loud.length < 2) continue;
      const deficit = powerDb(heard.reduce((s, x) => s + dbPower(x.level), 0)) - own[band];
      if (deficit < CANCEL_THRESHOLD_DB) continue;
      let verdict = `${r.name} has ${fixed(deficit)} dB less ${band} than ${loud.map((x) => x.name).join(" and ")} add up to: they cancel there (a kick against a sub out of phase, a flipped layer, a parallel path with a different filter). Line the sub up with the kick (random phase off on the sub's oscillator, retrigger on), try a polarity flip on one (Utility Invert), and confirm with mix_contribution. EQ cannot fix it.`;
      if (members.some((p) => p.faderDb === undefined))
        verdict += " (Some parts were read before their faders: a part pulled down on its fader reads louder than it plays.)";
      out.push({ group: r.name, parts: loud.map((x) => x.name), band, deficit_db: round(deficit), verdict });
    }
  }
  return out.sort((a, b) => b.deficit_db - a.deficit_db);
}

// --- The mix check -----------------------------------------------------------------------------

export const NOTE_DYNAMICS =
  "This Kestrine sends no per-band dynamics (0.16.0 does): collisions get general advice instead of duck or EQ.";
export const NOTE_ALL_SILENT = "Everything reads silent: start playback over the section to check, then call again.";

export interface MixCheck {
  issues: string[];
  collisions: Collision[];
  mud_stack: { tracks: string[]; verdict: string } | null;
  depth: { name: string; place: string; score: number }[];
  tracks: PartReading[];
  cancelling?: Cancelling[];
  heroes?: string[];
  note_dynamics?: string;
  bus?: { name: string; lufs: Record<string, number> | null; truePeakDb: number | null; correlation: number | null };
  silent?: string[];
  note?: string;
}

/** The whole mix check: every part's readings and the issues of the mix, most pressing first. */
export function mixCheck(sources: MixSource[], options: { heroes?: string[] } = {}): MixCheck {
  const heroes = options.heroes ?? [];
  const heroSet = new Set(heroes.map((h) => h.toLowerCase()));
  for (const s of sources) {
    if (heroSet.has(s.name.toLowerCase())) s.hero = true;
    else delete s.hero; // a hero of an earlier check is not one now
  }
  const bus = sources.find((s) => s.bus);
  const tracks = sources.map(partReading);
  const issues: string[] = [];

  for (const t of tracks) {
    if (t.silent) continue;
    if (t.mud && t.mud.excessDb > 4) issues.push(`${t.name}: ${t.mud.verdict}`);
    if (t.harsh) issues.push(`${t.name}: ${t.harsh.verdict}`);
    if (t.phase && t.phase.correlation < 0.2 && !t.phase.between_phrases) issues.push(`${t.name}: ${t.phase.verdict}`);
    if (t.width) for (const v of t.width.verdicts) issues.push(`${t.name}: ${v}`);
    else if (t.lowWidth && t.lowWidth.spread > 0.25) issues.push(`${t.name}: ${t.lowWidth.verdict}`);
    if (t.infrasonic) issues.push(`${t.name}: ${t.infrasonic.verdict}`);
  }

  const cancelling = cancellingReading(sources);
  for (const c of cancelling.slice(0, 3)) issues.unshift(c.verdict);

  if (bus && isSounding(bus)) {
    if (isNum(bus.truePeakDb) && bus.truePeakDb > 0)
      issues.unshift(
        `${bus.name}: true peak ${fixed(bus.truePeakDb)} dBTP, over 0: it will clip after conversion and encoding. Pull the master fader down (or the limiter ceiling to -1 dBTP, -2 when the mix runs louder than -14 LUFS); nothing else needs headroom.`,
      );
    const short = isNum(bus.lufs?.short) ? bus.lufs.short : -70;
    if (isNum(bus.crestDb) && bus.crestDb > 0 && bus.crestDb < 6 && short > -20)
      issues.push(
        `${bus.name}: crest ${fixed(bus.crestDb)} dB: the punch is squashed out of it. Ease the limiter or split the gain over two stages (clip, then limit) before chasing loudness; a club or streaming player turns it down anyway.`,
      );
  }

  const stack = lowMidStack(sources);
  if (stack) issues.unshift(stack.verdict);

  const cols = collisions(sources);
  for (const c of cols.slice(0, 5)) issues.push(`Collision ${c.from}-${c.to} (${c.position}): ${c.advice}`);

  const depth = tracks
    .filter((t, i) => !sources[i].bus && t.depth)
    .map((t) => ({ name: t.name, place: t.depth!.place, score: t.depth!.score }));
  const front = depth.filter((d) => d.place === "front" && !heroSet.has(d.name.toLowerCase()));
  if (front.length > (heroes.length > 0 ? 1 : 2))
    issues.push(
      `${front.length} ${heroes.length > 0 ? "supporting " : ""}parts read as front (${front.map((d) => d.name).join(", ")}): a mix has one or two things up front${heroes.length > 0 ? ` and ${heroes.join(", ")} is the hero` : ""}. Push the supporting ones back (see depth.move).`,
    );

  const result: MixCheck = { issues, collisions: cols, mud_stack: stack, depth: [...depth].sort((a, b) => b.score - a.score), tracks };
  if (cancelling.length > 0) result.cancelling = cancelling;
  if (heroes.length > 0) result.heroes = heroes;
  if (sources.some((s) => !s.bus && isSounding(s)) && !sources.some((s) => s.dynamics)) result.note_dynamics = NOTE_DYNAMICS;
  if (bus) result.bus = { name: bus.name, lufs: bus.lufs ?? null, truePeakDb: bus.truePeakDb ?? null, correlation: bus.correlation ?? null };
  const silent = tracks.filter((t) => t.silent).map((t) => t.name);
  if (silent.length > 0 && silent.length < tracks.length) result.silent = silent;
  if (tracks.length > 0 && silent.length === tracks.length) result.note = NOTE_ALL_SILENT;
  return result;
}
