// The ten kinds of trouble the page watches for in the meters and spectrum frames, the list that
// stands between recomputations, and where each alert's panel is.
import { BACKGROUND_READ_MS } from "../../bridge/drawDemand";
import type { MetersFrame, SpectrumFrame } from "../../bridge/frames";
import { compareZones } from "../../cards/analyser/spectrumMath";
import { deepestBand } from "../../cards/phase/lowEnd";
import { crowdGrid, fightsOf } from "../../measures/crowd";
import { competingZones, zoneLevel } from "../../measures/zones";
import { dbOfLinear, decimalsAgainst, fixed } from "../../kit/numberText";
import type { CardId, TabId } from "../workspace";

export type AlertId = "mono" | "lowend" | "clash" | "competition" | "envelope" | "truepeak" | "clips" | "loud" | "harsh" | "quiet";

export interface Alert {
  id: AlertId;
  severity: "warn" | "info";
  text: string;
  where: string;
}

export interface CatalogueEntry {
  id: AlertId;
  title: string;
  means: string;
  scenario: number;
  needs?: string;
}

export const CATALOGUE: readonly CatalogueEntry[] = [
  { id: "mono", title: "Out of phase", means: "L and R correlate below -0.2: the sides cancel when summed to mono.", scenario: 4 },
  { id: "lowend", title: "Low end cancelling", means: "Below 150 Hz this track and the reference sum 1.5 dB or more under a power add.", scenario: 2, needs: "a reference" },
  { id: "clash", title: "Clash", means: "Two sources hold real energy in the same frequency-by-position cell.", scenario: 3, needs: "a reference or other instances" },
  // "Clash in the low-mids" shares about -32.5 dB, under the line; "Presence bump" shares more.
  { id: "competition", title: "Competing zone", means: "This track and the reference share more than -30 dB of energy in one zone.", scenario: 7, needs: "a reference" },
  { id: "envelope", title: "Outside the references", means: "A zone sits more than 1 dB above or below the corridor of ticked references.", scenario: 7, needs: "two references ticked" },
  { id: "truepeak", title: "True peak over", means: "The BS.1770 true peak is above the target ceiling (0 dBTP without a target).", scenario: 5 },
  { id: "clips", title: "Clipping", means: "Samples at or above full scale since the last reset.", scenario: 5 },
  { id: "loud", title: "Louder than the target", means: "Short-term loudness sits more than 1 LU above the chosen target.", scenario: 5, needs: "a loudness target" },
  {
    id: "harsh",
    title: "Harsh: EQ or dynamics?",
    means:
      "Upper-mid energy that stands out. Spiky (crest over 10 dB) is in the attacks: a compressor or transient shaper. Steady and over the reference is tonal: a bell cut.",
    scenario: 9,
  },
  {
    id: "quiet",
    title: "Quiet, not thin",
    means:
      "This track sits 8 dB or more under the reference with the same tonal balance: it sounds thin because it is quiet. The fader, not an EQ boost.",
    scenario: 10,
    needs: "a reference",
  },
];

export interface AlertInputs {
  meters: MetersFrame;
  spectrum: SpectrumFrame | null;
  hiddenPeers: readonly string[];
  overlaySnaps: readonly string[];
  target: { lufs: number; tp: number } | null;
  mixBus: boolean;
}

const plusAtZero = (t: string) => (Number(t) >= 0 ? `+${t}` : t);
const dbOf = dbOfLinear;

function referenceName(m: MetersFrame, withSnapshot: boolean): string {
  if (m.refSource === "peer" && m.refPeer) return m.refPeer;
  if (withSnapshot && m.refSource === "snapshot" && m.refSnapshot) return m.refSnapshot;
  return "the reference";
}

/** Ticked snapshot traces with a spectrum of the frame's length. */
function tickedTraces(s: SpectrumFrame, overlaySnaps: readonly string[]) {
  return s.snapshotTraces.filter((t) => overlaySnaps.includes(t.name) && t.avg.length === s.avg.length);
}

export function computeAlerts({ meters: m, spectrum: s, hiddenPeers, overlaySnaps, target, mixBus }: AlertInputs): Alert[] {
  const out: Alert[] = [];
  const signal = m.rmsL > 1e-5 || m.rmsR > 1e-5;

  if (signal && m.corr < -0.2) {
    out.push({ id: "mono", severity: "warn", text: `L and R are out of phase (${m.corr.toFixed(2)}): the sides cancel in mono.`, where: "Phase, L to R" });
  }
  if (m.refActive && m.refSource !== "snapshot" && m.refLowSum <= -1.5) {
    const deepest = deepestBand(m.refLowBandSum, m.refLowBandLevel);
    const around = deepest === null ? "" : `, deepest around ${deepest} Hz`;
    out.push({
      id: "lowend",
      severity: "warn",
      text: `Low end cancelling with ${referenceName(m, false)}: ${m.refLowSum.toFixed(1)} dB vs a power add${around}.`,
      where: "Phase, low-end sum",
    });
  }

  if (s) {
    const binHz = s.sampleRate / s.block;
    if (!mixBus) {
      const grid = crowdGrid(s, m.refActive && m.refSource !== "peer", hiddenPeers);
      const fights = fightsOf(grid);
      if (grid.active >= 2 && fights.length > 0) {
        const labels = fights.slice(0, 2).map((f) => f.label);
        out.push({ id: "clash", severity: "warn", text: `Clash at ${labels.join(" and ")}.`, where: "Space, Crowd" });
      }
    }
    if (m.refActive && s.ref && !mixBus) {
      const top = competingZones(s.avg, s.ref, binHz)[0];
      if (top && top.sharedDb > -30) {
        out.push({
          id: "competition",
          severity: "info",
          text: `Sharing the most energy with the reference in the ${top.zone.toLowerCase()} (${fixed(top.sharedDb, 0)} dB).`,
          where: "Depth & competition",
        });
      }
    }
    const ticked = tickedTraces(s, overlaySnaps);
    if (ticked.length >= 2 && signal) {
      const verdicts = compareZones(s.avg, ticked.map((t) => t.avg), binHz);
      if (verdicts.length > 0) {
        out.push({ id: "envelope", severity: "warn", text: `Outside the references: ${verdicts.map((v) => v.text).join(", ")}.`, where: "Spectrum, envelope" });
      }
    }
  }

  const peak = dbOf(m.maxTruePeak);
  const ceiling = target ? target.tp : 0;
  if (peak > ceiling) {
    out.push({
      id: "truepeak",
      severity: "warn",
      text: `True peak ${plusAtZero(fixed(peak, decimalsAgainst(peak, ceiling)))} dBTP, over the ${fixed(ceiling)} dBTP ceiling.`,
      where: "Loudness, true peak",
    });
  }
  if (m.clips > 0) {
    out.push({ id: "clips", severity: "warn", text: `${m.clips} clipped sample${m.clips === 1 ? "" : "s"} since the last reset.`, where: "Loudness, clips" });
  }
  if (target && m.lufsS > -90 && m.lufsS > target.lufs + 1) {
    const over = m.lufsS - target.lufs;
    const decimals = decimalsAgainst(over, 1);
    out.push({
      id: "loud",
      severity: "info",
      text: `Short-term ${fixed(m.lufsS, decimals)} LUFS, ${fixed(over, decimals)} LU over the target.`,
      where: "Loudness",
    });
  }

  const harsh = harshAlert(m, s, overlaySnaps, mixBus, signal);
  if (harsh) out.push(harsh);

  if (s && signal && m.refActive && m.refRms > 1e-5 && s.ref && s.ref.length === s.avg.length && !mixBus) {
    const own = (m.rmsL + m.rmsR) / 2 / Math.max(1e-6, m.matchGain);
    const under = 20 * Math.log10(m.refRms / Math.max(1e-9, own));
    const binHz = s.sampleRate / s.block;
    const tilt = (spec: Float32Array) => zoneLevel(spec, binHz, "Bass") - zoneLevel(spec, binHz, "Presence");
    if (under >= 8 && Math.abs(tilt(s.avg) - tilt(s.ref)) <= 4) {
      out.push({
        id: "quiet",
        severity: "info",
        text: `${under.toFixed(0)} dB under ${referenceName(m, true)} with the same tonal balance: it will sound thin because it is quiet, not because of its tone. Try the fader before an EQ boost.`,
        where: "Loudness",
      });
    }
  }
  return out;
}

function harshAlert(m: MetersFrame, s: SpectrumFrame | null, overlaySnaps: readonly string[], mixBus: boolean, signal: boolean): Alert | null {
  if (!signal || m.harshCrest.length !== 2 || m.harshLevel.length !== 2) return null;
  const crest = Math.max(...m.harshCrest);
  const level = Math.max(...m.harshLevel);
  const present = level > -70 && level - 20 * Math.log10(Math.max(1e-9, (m.rmsL + m.rmsR) / 2)) > -14;
  if (!present) return null;
  const where = "Spectrum, presence";
  if (crest >= 10) {
    return {
      id: "harsh",
      severity: "info",
      text: `Upper mids arrive in spikes (crest ${crest.toFixed(0)} dB): the harshness is in the attacks. A compressor with a fast attack or a transient shaper will tame it; an EQ cut would dull everything all the time.`,
      where,
    };
  }
  let excess = 0;
  if (s) {
    const binHz = s.sampleRate / s.block;
    // A silent reference gives no comparison: its floor would make any track read far "over".
    if (m.refActive && m.refRms > 1e-5 && s.ref && s.ref.length === s.avg.length && !mixBus) {
      excess = zoneLevel(s.avg, binHz, "Presence") - zoneLevel(s.ref, binHz, "Presence");
    } else {
      const ticked = tickedTraces(s, overlaySnaps);
      if (ticked.length >= 2) {
        const verdict = compareZones(s.avg, ticked.map((t) => t.avg), binHz).find((v) => v.zone === "Presence" && v.text.endsWith(" over"));
        excess = verdict ? Number(/\+([\d.]+) dB/.exec(verdict.text)?.[1] ?? 0) : 0;
      }
    }
  }
  if (excess >= 3) {
    return {
      id: "harsh",
      severity: "info",
      text: `Steady upper-mid energy, ${excess.toFixed(1)} dB over the reference in the presence zone: tonal, so a bell cut around 3 kHz is the right tool. Check the monitoring level first.`,
      where,
    };
  }
  return null;
}

export const RECOMPUTE_MS = BACKGROUND_READ_MS;

/** Same length, and the same id and text at every place. */
export function sameAlerts(a: readonly Alert[], b: readonly Alert[]): boolean {
  return a.length === b.length && a.every((x, i) => x.id === b[i].id && x.text === b[i].text);
}

/** What the trace follows: which alerts are up and how severe, not their changing numbers. */
export function alertsTraceKey(list: readonly Alert[]): string {
  return list.map((a) => `${a.id}:${a.severity}`).join(",");
}

export function alertsTraceLine(list: readonly Alert[]): string {
  return list.length === 0 ? "alerts: none" : `alerts: ${list.map((a) => `${a.id} ${a.text}`).join(" | ")}`;
}

/**
 * The list as shown: recomputed at most once every 250 ms, kept as the same object while equal,
 * traced when the set of alerts or their severities change.
 */
export class AlertList {
  private list: Alert[] = [];
  private at = -Infinity;
  private traced = "";

  constructor(private readonly trace: (line: string) => void) {}

  get current(): Alert[] {
    return this.list;
  }

  update(now: number, compute: () => Alert[]): Alert[] {
    if (now - this.at < RECOMPUTE_MS) return this.list;
    this.at = now;
    const next = compute();
    if (sameAlerts(next, this.list)) return this.list;
    const key = alertsTraceKey(next);
    if (key !== this.traced) {
      this.traced = key;
      this.trace(alertsTraceLine(next));
    }
    this.list = next;
    return next;
  }
}

export interface Jump {
  tab: TabId;
  card: CardId;
  display: "space" | "spectrum" | null;
}

/** The panel an alert's where text names. */
export function jumpFor(where: string): Jump {
  const w = where.toLowerCase();
  if (w.startsWith("phase")) return { tab: "phase", card: "phase", display: null };
  if (w.startsWith("band")) return { tab: "bands", card: "bands", display: null };
  if (w.startsWith("loudness")) return { tab: "loudness", card: "loudness", display: null };
  if (w.startsWith("key")) return { tab: "key", card: "key", display: null };
  if (w.startsWith("depth") || w.startsWith("landscape") || w.startsWith("eq")) return { tab: "depth", card: "depth", display: null };
  const display = w.startsWith("space") ? "space" : w.startsWith("spectrum") ? "spectrum" : null;
  return { tab: "analyser", card: "analyser", display };
}

export function pillText(list: readonly Alert[]): string {
  return list.length === 0 ? "No alerts" : `${list.length} alert${list.length === 1 ? "" : "s"}`;
}

export function pillState(list: readonly Alert[]): "on" | "waiting" | "off" {
  if (list.some((a) => a.severity === "warn")) return "on";
  return list.length > 0 ? "waiting" : "off";
}

export function pillTitle(list: readonly Alert[]): string {
  return list.length === 0 ? "Nothing to report" : list.map((a) => a.text).join("\n");
}

export function scenarioTitle(scenario: number, name: string): string {
  return scenario === 5 ? "Full scale by design. Turn your monitors down first." : `Plays "${name}" through this instance`;
}

export function meaningText(e: CatalogueEntry): string {
  return e.needs ? `${e.means} Needs ${e.needs}.` : e.means;
}
