// What the Depth card makes of its readings and of Live's answers: ranges, competing-zone rows,
// the landscape of sends and returns, the EQ audit and the texts that judge them.
import type { EqAuditTrack, Routing, RoutingTrack } from "../../bridge/liveRecords";
import type { CompetingZone } from "../../measures/zones";

export const SEND_THRESHOLD = 0.05;
export const FIXED_EQ = { lowCutHz: 200, bellHz: 350, bellDb: -3, highCutHz: 6000 };

const wholeOrOne = (v: number) => (Number.isInteger(v) ? String(v) : (Math.round(v * 10) / 10).toFixed(1));

/** A frequency text ("850 Hz", "1.2 kHz") in hertz; null for any other text. */
function hertzOf(value: string): number | null {
  const m = /^\s*([-+]?\d*\.?\d+)\s*(k?)Hz\s*$/.exec(value);
  return m ? parseFloat(m[1]) * (m[2] ? 1000 : 1) : null;
}

/**
 * One value unchanged; several as "lowest to highest unit", the unit taken from the first.
 * Frequencies are compared in hertz and written once in the unit the larger one is shown in,
 * so "850 Hz" and "1.2 kHz" read "0.9 to 1.2 kHz".
 */
export function rangeText(values: readonly string[]): string {
  if (values.length === 0) return "";
  if (values.length === 1) return values[0];
  const hertz = values.map(hertzOf);
  if (hertz.every((h): h is number => h !== null)) {
    const lo = Math.min(...hertz);
    const hi = Math.max(...hertz);
    return hi >= 1000 ? `${wholeOrOne(lo / 1000)} to ${wholeOrOne(hi / 1000)} kHz` : `${Math.round(lo)} to ${Math.round(hi)} Hz`;
  }
  const numbers = values.map((v) => parseFloat(v)).filter((n) => Number.isFinite(n));
  if (numbers.length === 0) return values[0];
  const unit = values[0].replace(/^\s*[-+]?\d*\.?\d+/, "").trim();
  const lo = Math.min(...numbers);
  const hi = Math.max(...numbers);
  return `${wholeOrOne(lo)} to ${wholeOrOne(hi)}${unit ? ` ${unit}` : ""}`;
}

/** 1 kHz and above in kilohertz with one decimal, else whole hertz. */
export function hzText(hz: number): string {
  return hz >= 1000 ? `${(hz / 1000).toFixed(1)} kHz` : `${Math.round(hz)} Hz`;
}

export function zoneRangeText(z: Pick<CompetingZone, "lo" | "hi">): string {
  return `${hzText(z.lo)}–${hzText(z.hi)}`;
}

export function leadText(z: Pick<CompetingZone, "mainDb" | "refDb">): string {
  const d = z.mainDb - z.refDb;
  if (Math.abs(d) < 1.5) return "level";
  return d > 0 ? `main +${Math.abs(d).toFixed(0)} dB` : `ref +${Math.abs(d).toFixed(0)} dB`;
}

export function shareFill(sharedDb: number, topDb: number): number {
  return Math.min(1, Math.max(0, 1 + (sharedDb - topDb) / 30));
}

/** The sweep band that cuts a zone: its geometric centre, with a Q that spans it. */
export function zoneCut(z: Pick<CompetingZone, "lo" | "hi">): { hz: number; q: number } {
  const hz = Math.sqrt(z.lo * z.hi);
  return { hz, q: Math.min(20, Math.max(0.3, hz / (z.hi - z.lo))) };
}

// ---------------------------------------------------------------------------------------------
// Lists

const formatter: { format(items: string[]): string } | null = (() => {
  try {
    return new Intl.ListFormat("en", { style: "long", type: "conjunction" });
  } catch {
    return null;
  }
})();

/** At most `most` names, then the number of the rest + " more", as an English list. */
export function listText(items: readonly string[], most = 4): string {
  const shown = items.length > most ? [...items.slice(0, most), `${items.length - most} more`] : [...items];
  return formatter ? formatter.format(shown) : shown.join(", ");
}

// ---------------------------------------------------------------------------------------------
// Landscape

export type ReturnKind = "reverb" | "delay" | "other";

export interface LandscapeReturn {
  name: string;
  kind: ReturnKind;
  users: string[];
  feeds: string[];
}

export interface Landscape {
  returns: LandscapeReturn[];
  privateEffects: { track: string; devices: string[] }[];
  dryDelays: string[];
  unsent: string[];
  palette: { reverbs: number; delays: number };
}

function kindOf(t: RoutingTrack): ReturnKind {
  if (t.devices.some((d) => d.kind === "reverb")) return "reverb";
  if (t.devices.some((d) => d.kind === "delay")) return "delay";
  return "other";
}

export function landscapeOf(r: Routing): Landscape {
  const sendAt = (t: RoutingTrack, index: number) => t.sends.find((s) => s.index === index)?.value ?? 0;
  const returns = r.returns.map((ret, i): LandscapeReturn => {
    const index = ret.index ?? i;
    return {
      name: ret.name,
      kind: kindOf(ret),
      users: r.tracks.filter((t) => !t.muted && sendAt(t, index) > SEND_THRESHOLD).map((t) => t.name),
      feeds: ret.sends.filter((s) => s.value > SEND_THRESHOLD).map((s) => r.returns.find((x) => x.index === s.index)?.name ?? s.name),
    };
  });
  const privateEffects = r.tracks
    .filter((t) => t.devices.some((d) => d.kind === "reverb" || d.kind === "delay"))
    .map((t) => ({ track: t.name, devices: t.devices.filter((d) => d.kind === "reverb" || d.kind === "delay").map((d) => d.name) }));
  const reverbNames = new Set(returns.filter((x) => x.kind === "reverb").map((x) => x.name));
  const dryDelays = returns.filter((x) => x.kind === "delay" && x.users.length > 0 && !x.feeds.some((f) => reverbNames.has(f))).map((x) => x.name);
  const privateNames = new Set(privateEffects.map((p) => p.track));
  const unsent = r.tracks.filter((t) => !t.muted && t.sends.every((s) => s.value <= SEND_THRESHOLD) && !privateNames.has(t.name)).map((t) => t.name);
  return {
    returns,
    privateEffects,
    dryDelays,
    unsent,
    palette: { reverbs: returns.filter((x) => x.kind === "reverb").length, delays: returns.filter((x) => x.kind === "delay").length },
  };
}

export function paletteText({ reverbs, delays }: Landscape["palette"]): string {
  const head = `${reverbs} shared reverb${reverbs === 1 ? "" : "s"}, ${delays} shared delay${delays === 1 ? "" : "s"}`;
  return reverbs === 0 && delays === 0 ? `${head}. No shared space: every effect here is private.` : `${head}.`;
}

export interface Note {
  text: string;
  bad: boolean;
}

export function landscapeNotes(l: Landscape): Note[] {
  const out: Note[] = [];
  if (l.dryDelays.length > 0) {
    out.push({
      text: `Dry delay: ${listText(l.dryDelays)} sends into no reverb, so its repeats sit in front of everything. Send it a little of the room or plate.`,
      bad: true,
    });
  }
  if (l.privateEffects.length > 0) {
    const named = l.privateEffects.map((p) => `${p.track} (${p.devices.join(", ")})`);
    out.push({
      text: `Private effects: ${listText(named, 3)}. Each one is its own space; a send to a shared return puts it in the same place as the rest.`,
      bad: false,
    });
  }
  if (l.unsent.length > 0) {
    out.push({ text: `Dry and forward: ${listText(l.unsent)} uses no shared space. Fine if that is the intent.`, bad: false });
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// EQ audit

export interface AuditReturn {
  index: number;
  name: string;
  kind: "reverb" | "delay";
  effectIndex: number;
  hasEq: boolean;
  /** EQs other than EQ Eight on the return (EQ Three, Channel EQ, a plug-in): there, but not read. */
  otherEqs: string[];
  lowCutHz: number | null;
  highCutHz: number | null;
}

export interface EqAudit {
  highPasses: { track: string; hz: number; lowSource: boolean }[];
  tracks: number;
  returns: AuditReturn[];
}

const LOW_CUT = /low ?cut|high ?pass/i;
const HIGH_CUT = /high ?cut|low ?pass/i;
const LOW_SOURCE = /kick|bass|sub|808|bd\b/i;
// Live's other EQs by class (EQ Three, Channel EQ), and anything named as an EQ (plug-ins too).
const OTHER_EQ_CLASSES = new Set(["FilterEQ3", "ChannelEq"]);
const EQ_NAME = /\beq\b|\beq\d|equali[sz]|pro-?q/i;

function otherEqsOn(t: EqAuditTrack): string[] {
  const read = new Set(t.eqs.map((e) => e.index));
  return t.devices.filter((d) => !read.has(d.index) && (OTHER_EQ_CLASSES.has(d.className) || EQ_NAME.test(d.name))).map((d) => d.name);
}

function liveBands(t: EqAuditTrack) {
  return t.eqs.filter((e) => e.active).flatMap((e) => e.bands.filter((b) => b.on));
}

export function eqAuditOf(a: { tracks: EqAuditTrack[]; returns: EqAuditTrack[] }): EqAudit {
  const highPasses: EqAudit["highPasses"] = [];
  for (const t of a.tracks) {
    const cuts = liveBands(t).filter((b) => LOW_CUT.test(b.type));
    if (cuts.length > 0) highPasses.push({ track: t.name, hz: Math.max(...cuts.map((b) => b.hz)), lowSource: LOW_SOURCE.test(t.name) });
  }
  const returns: AuditReturn[] = [];
  for (const r of a.returns) {
    const effect = r.devices.find((d) => d.kind === "reverb" || d.kind === "delay");
    if (!effect || (effect.kind !== "reverb" && effect.kind !== "delay")) continue;
    const bands = liveBands(r);
    const lows = bands.filter((b) => LOW_CUT.test(b.type)).map((b) => b.hz);
    const highs = bands.filter((b) => HIGH_CUT.test(b.type)).map((b) => b.hz);
    returns.push({
      index: r.index,
      name: r.name,
      kind: effect.kind,
      effectIndex: effect.index,
      hasEq: r.eqs.some((e) => e.active),
      otherEqs: otherEqsOn(r),
      lowCutHz: lows.length > 0 ? Math.max(...lows) : null,
      highCutHz: highs.length > 0 ? Math.min(...highs) : null,
    });
  }
  return { highPasses, tracks: a.tracks.length, returns };
}

export function highPassText(a: EqAudit): string {
  const n = a.highPasses.length;
  if (n === 0) return "No high-pass filters on the tracks. Good: cut the low end where you can hear it, not where it looks messy.";
  let text = `High-pass on ${n} of ${a.tracks} tracks: ${listText(a.highPasses.map((h) => `${h.track} ${Math.round(h.hz)} Hz`))}.`;
  const low = a.highPasses.filter((h) => h.lowSource).map((h) => h.track);
  if (low.length > 0) text += ` On ${listText(low)} a low shelf does the same job without the phase shift above the cut.`;
  if (n >= Math.max(3, 0.6 * a.tracks)) {
    text += " That is most of the set: if you cannot hear a problem there is not one, and a bell cut on the real culprit keeps the weight.";
  }
  return text;
}

export function returnEqText(r: AuditReturn): string {
  const low = r.lowCutHz === null ? ", no low cut" : `, low cut ${Math.round(r.lowCutHz)} Hz`;
  const high = r.highCutHz === null ? ", no high cut" : `, high cut ${hzText(r.highCutHz)}`;
  return `EQ'd${low}${high}`;
}

/** The audit reads EQ Eights only: a return with another EQ says that, instead of "no EQ". */
export const UNREAD_EQ_NOTE = "only an EQ Eight's cuts are read here";

/** A return's line when no EQ Eight is on it: "no EQ on the return" only when no EQ is there at all. */
export function returnNoEqText(r: AuditReturn): { text: string; bad: boolean } {
  if (r.otherEqs.length === 0) return { text: "no EQ on the return", bad: true };
  return { text: `${listText(r.otherEqs)} on the return, not checked: ${UNREAD_EQ_NOTE}`, bad: false };
}

export function returnsAdvice(a: EqAudit): Note | null {
  if (a.returns.some((r) => !r.hasEq && r.otherEqs.length === 0)) {
    return {
      text: "Reverb picks up everything: the mud, the boxiness, the sibilance, then spreads it across the mix. An EQ on the return fixes the space itself.",
      bad: true,
    };
  }
  const open = a.returns.filter((r) => r.hasEq && r.highCutHz === null).map((r) => r.name);
  if (open.length === 0) return null;
  return { text: `${open.join(", ")}: no high cut. Rolling the top off a return pushes it further back, the cheapest depth there is.`, bad: false };
}
