// A song judged section by section from readings taken while it plays, and the picture of the
// mix before and after a move with what the move changed.
import { mixCheck } from "./judge";
import { BANDS, bandLevels, fixed, mean, powerMean, round, sourceFromReadings, type BandName } from "./sources";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const SILENT_PART_DB = -140;

/** One readings update of the bus during a song pass. */
export interface SongRow {
  bar: number;
  lufsMomentary: number;
  lufsShort: number;
  crestDb: number;
  correlation: number;
  /** The bus's seven band levels. */
  bands: Partial<Record<BandName, number>>;
  /** Instance name → its seven-band power sum in dB. */
  parts: Record<string, number>;
}

export interface SongSection {
  name: string;
  from: number;
  to: number;
}

export interface SectionResult {
  name: string;
  bars: string;
  lufs: number;
  loudest_momentary: number;
  crest_db: number;
  correlation: number;
  bands: Partial<Record<BandName, number>>;
  enters?: string[];
  leaves?: string[];
}

interface Summary {
  lufs: number;
  bands: Partial<Record<BandName, number>>;
  parts: Record<string, number>;
}

function summarise(rows: readonly SongRow[], partNames: readonly string[]): Summary {
  const bands: Partial<Record<BandName, number>> = {};
  for (const b of BANDS) {
    const values = rows.map((r) => r.bands[b.name]).filter(isNum);
    if (values.length > 0) bands[b.name] = powerMean(values);
  }
  const parts: Record<string, number> = {};
  for (const p of partNames) parts[p] = powerMean(rows.map((r) => (isNum(r.parts[p]) ? r.parts[p] : SILENT_PART_DB)));
  return { lufs: powerMean(rows.map((r) => r.lufsShort)), bands, parts };
}

function differ(a: Summary, b: Summary): boolean {
  if (Math.abs(a.lufs - b.lufs) >= 1.5) return true;
  for (const band of BANDS) {
    const x = a.bands[band.name];
    const y = b.bands[band.name];
    if (isNum(x) && isNum(y) && Math.max(x, y) > -70 && Math.abs(x - y) >= 1.5) return true;
  }
  for (const p of new Set([...Object.keys(a.parts), ...Object.keys(b.parts)])) {
    const x = a.parts[p] ?? SILENT_PART_DB;
    const y = b.parts[p] ?? SILENT_PART_DB;
    if (Math.max(x, y) > -60 && Math.abs(x - y) >= 3) return true;
  }
  return false;
}

/** Each section's loudness, tone and parts, and findings: static stretches, drops with nothing to land on, the song's loudness shape. */
export function sectionJudgement(rows: readonly SongRow[], sections: readonly SongSection[], barsPerBlock = 4): { sections: SectionResult[]; findings: string[] } {
  const results: SectionResult[] = [];
  const findings: string[] = [];
  let previous: { result: SectionResult; present: Set<string>; whole: Summary } | null = null;

  for (const section of sections) {
    const own = rows.filter((r) => r.bar >= section.from && r.bar <= section.to && r.lufsShort > -70);
    if (own.length === 0) continue;
    const partNames = [...new Set(own.flatMap((r) => Object.keys(r.parts)))];
    const whole = summarise(own, partNames);
    const result: SectionResult = {
      name: section.name,
      bars: `${section.from}-${section.to}`,
      lufs: round(whole.lufs),
      loudest_momentary: round(Math.max(...own.map((r) => r.lufsMomentary))),
      crest_db: round(mean(own.map((r) => r.crestDb))),
      correlation: round(mean(own.map((r) => r.correlation)), 2),
      bands: Object.fromEntries(Object.entries(whole.bands).map(([k, v]) => [k, round(v as number)])),
    };
    const present = new Set(partNames.filter((p) => whole.parts[p] > -60));
    if (previous) {
      const before = previous.present;
      result.enters = [...present].filter((p) => !before.has(p));
      result.leaves = [...before].filter((p) => !present.has(p));
    }

    // Blocks of bars from the section's first bar; stretches where nothing moves.
    const blocks: { first: number; last: number; summary: Summary }[] = [];
    for (let first = section.from; first <= section.to; first += barsPerBlock) {
      const last = Math.min(section.to, first + barsPerBlock - 1);
      const inBlock = own.filter((r) => r.bar >= first && r.bar < first + barsPerBlock);
      if (inBlock.length > 0) blocks.push({ first, last, summary: summarise(inBlock, partNames) });
    }
    const statics: string[] = [];
    for (let i = 0; i < blocks.length; ) {
      let j = i + 1;
      while (j < blocks.length && !differ(blocks[i].summary, blocks[j].summary)) j++;
      const first = blocks[i].first;
      const last = blocks[j - 1].last;
      if (last - first + 1 >= 2 * barsPerBlock) statics.push(`${first}-${last}`);
      i = j;
    }
    if (statics.length > 0)
      findings.push(
        `${section.name}: nothing changes over bars ${statics.join(", ")} (no band, part or loudness moves 1.5 dB). The ear stops hearing it after 8-16 bars: bring a part in or out, move a filter or a send, add a fill every 4 or 8 bars.`,
      );

    if (previous && /drop|chorus|hook/i.test(section.name)) {
      const prev = previous.result;
      const lift = whole.lufs - previous.whole.lufs;
      if (lift < 1)
        findings.push(
          `${section.name} is only ${fixed(lift)} LU louder than ${prev.name} before it (${fixed(result.lufs)} against ${fixed(prev.lufs)} LUFS): the drop has nothing to land on. Pull ${prev.name} down or thin it (high-pass, fewer parts), or dip the bar before the drop.`,
        );
      const barBefore = rows.filter((r) => r.bar >= section.from - 1 && r.bar < section.from && r.lufsShort > -70);
      if (barBefore.length > 0 && powerMean(barBefore.map((r) => r.lufsMomentary)) > previous.whole.lufs - 1)
        findings.push(
          `No dip before ${section.name}: the last bar of ${prev.name} is as loud as the rest of it. A beat of space (cut, a filter sweep down, a reverse) makes the drop hit harder.`,
        );
      const sub = whole.bands.sub;
      const prevSub = previous.whole.bands.sub;
      if (isNum(sub) && isNum(prevSub) && sub - prevSub < 2 && sub > -60)
        findings.push(
          `${section.name} brings little more sub than ${prev.name} (${fixed(sub - prevSub)} dB): hold the sub back in the build so the drop has weight to add.`,
        );
    }

    results.push(result);
    previous = { result, present, whole };
  }

  if (results.length >= 2) {
    let loudest = results[0];
    let quietest = results[0];
    for (const r of results) {
      if (r.lufs > loudest.lufs) loudest = r;
      if (r.lufs < quietest.lufs) quietest = r;
    }
    const g = loudest.lufs - quietest.lufs;
    findings.unshift(
      g < 3
        ? `The sections sit within ${fixed(g)} LU of each other (loudest ${loudest.name}, quietest ${quietest.name}): the song has no loudness shape. Let the breaks and builds fall 4-8 LU under the drops.`
        : `Loudness shape: ${quietest.name} ${fixed(quietest.lufs)} LUFS up to ${loudest.name} ${fixed(loudest.lufs)} LUFS (${fixed(g)} LU).`,
    );
  }
  return { sections: results, findings };
}

// --- The picture of a change -------------------------------------------------------------------

export interface PictureBus {
  name: string;
  lufs_short: number;
  true_peak: number;
  correlation: number;
  crest: number;
  bands: Record<BandName, number>;
}

export interface MixPicture {
  issues: string[];
  bus: PictureBus | null;
  parts: Record<string, { lufs_short: number; bands: Record<BandName, number> }>;
}

/** The mix as one set of readings shows it: the mix check's issues, the bus and every part. */
export function mixPicture(readings: readonly Record<string, unknown>[], busName?: string, heroes: string[] = []): MixPicture {
  const sources = readings.map((r) => sourceFromReadings(r, busName));
  const check = mixCheck(sources, { heroes });
  const bands = (s: (typeof sources)[number]) =>
    Object.fromEntries(Object.entries(bandLevels(s)).map(([k, v]) => [k, round(v)])) as Record<BandName, number>;
  const short = (s: (typeof sources)[number]) => (isNum(s.lufs?.short) ? s.lufs!.short : -70);
  const bus = sources.find((s) => s.bus);
  const parts: MixPicture["parts"] = {};
  for (const s of sources) if (!s.bus) parts[s.name] = { lufs_short: short(s), bands: bands(s) };
  return {
    issues: check.issues,
    bus: bus
      ? {
          name: bus.name,
          lufs_short: short(bus),
          true_peak: isNum(bus.truePeakDb) ? bus.truePeakDb : -70,
          correlation: isNum(bus.correlation) ? bus.correlation : 1,
          crest: isNum(bus.crestDb) ? bus.crestDb : 0,
          bands: bands(bus),
        }
      : null,
    parts,
  };
}

export interface PictureChange {
  bus?: {
    loudness_db: number;
    true_peak_db: number;
    correlation: number;
    crest_db: number;
    bands_db: Partial<Record<BandName, number>>;
    bands_matched_db: Partial<Record<BandName, number>>;
    now: { lufs_short: number; true_peak: number };
  };
  loudness_note?: string;
  parts?: Record<string, { loudness_db: number }>;
  issues_gone: string[];
  issues_new: string[];
  issues_now: number;
}

/** What a move changed between two pictures; bands_matched_db takes the loudness change out of the tone. */
export function pictureChange(before: MixPicture, after: MixPicture): PictureChange {
  const out: Partial<PictureChange> = {};
  if (before.bus && after.bus) {
    const b = before.bus;
    const a = after.bus;
    const o = a.lufs_short - b.lufs_short;
    const bandsDb: Partial<Record<BandName, number>> = {};
    const matched: Partial<Record<BandName, number>> = {};
    for (const { name } of BANDS) {
      const change = a.bands[name] - b.bands[name];
      if (Math.abs(change) >= 0.3) bandsDb[name] = round(change);
      if (a.bands[name] < -100 || b.bands[name] < -100) continue;
      if (Math.abs(change - o) >= 0.3) matched[name] = round(change - o);
    }
    out.bus = {
      loudness_db: round(o),
      true_peak_db: round(a.true_peak - b.true_peak),
      correlation: round(a.correlation - b.correlation),
      crest_db: round(a.crest - b.crest),
      bands_db: bandsDb,
      bands_matched_db: matched,
      now: { lufs_short: round(a.lufs_short), true_peak: round(a.true_peak) },
    };
    if (Math.abs(o) >= 0.5) {
      const louder = o > 0;
      out.loudness_note = `The move made the mix ${fixed(Math.abs(o))} LU ${louder ? "louder" : "quieter"}, and ${louder ? "louder" : "quieter"} reads as ${louder ? "better" : "worse"} at first. Judge it by bands_matched_db (the tone with the level taken out)${Object.keys(matched).length === 0 ? ": nothing changes there, so the move is mostly level" : ""}; to hear it fairly, trim its fader by ${fixed(-o)} dB and A/B.`;
    }
  }
  const parts: Record<string, { loudness_db: number }> = {};
  for (const [name, p] of Object.entries(after.parts)) {
    const was = before.parts[name];
    if (was && Math.abs(p.lufs_short - was.lufs_short) >= 0.5) parts[name] = { loudness_db: round(p.lufs_short - was.lufs_short) };
  }
  if (Object.keys(parts).length > 0) out.parts = parts;
  return {
    ...out,
    issues_gone: before.issues.filter((i) => !after.issues.includes(i)),
    issues_new: after.issues.filter((i) => !before.issues.includes(i)),
    issues_now: after.issues.length,
  };
}
