// What the Live pill and the Live link dialog say, from the link's records. Pure, so every
// sentence can be checked without a page.
import type { FindTrackResult, LinkStatus, TestResult } from "../../bridge/liveRecords";
import type { Renamed } from "../compare/naming";

export const NO_ANSWER = "The plug-in did not answer.";

export type PillState = "on" | "waiting" | "off";

export function pillState(s: LinkStatus | null): PillState {
  if (s?.connected) return "on";
  return s?.installed ? "waiting" : "off";
}

export function pillText(s: LinkStatus | null): string {
  return s?.connected && s.liveVersion ? `Live ${s.liveVersion}` : "Live";
}

export function pillTitle(s: LinkStatus | null): string {
  const state = pillState(s);
  if (state === "on") return "Connected to Ableton Live. Click for details.";
  if (state === "waiting") return "Script installed; Live is not answering. Click to test.";
  return "Ableton Live link: set up";
}

/** Live is running a script of another version than the one now installed (until it restarts). */
function runsOlderScript(s: LinkStatus): boolean {
  return s.connected && s.installed && s.installedVersion !== "" && s.remoteVersion !== "" && s.remoteVersion !== s.installedVersion;
}

export function stateLine(s: LinkStatus | null): string {
  const state = pillState(s);
  if (s && state === "on" && runsOlderScript(s))
    return `Connected to Live ${s.liveVersion} (script ${s.remoteVersion}) on port ${s.port}. Version ${s.installedVersion} is installed; Live loads it when it restarts.`;
  if (s && state === "on") return `Connected to Live ${s.liveVersion} (script ${s.remoteVersion || "?"}) on port ${s.port}.`;
  if (s && state === "waiting") return `Script installed, Live is not answering on port ${s.port}.`;
  return "Not set up yet. Three steps, about a minute.";
}

export interface Note {
  ok: boolean;
  text: string;
}

/** The note after an install: the reply is the status the install left. */
export function installNote(reply: LinkStatus | null): Note {
  if (!reply) return { ok: false, text: NO_ANSWER };
  if (reply.installOk) {
    const installed = `Installed version ${reply.installedVersion}.`;
    // Live already talks to a script: step 2 is done, and what runs is what Live loaded at its start.
    if (reply.connected && reply.remoteVersion === reply.installedVersion) return { ok: true, text: `${installed} Live is running it already.` };
    if (reply.connected) {
      const running = reply.remoteVersion ? `script ${reply.remoteVersion}` : "the script it loaded before";
      return { ok: true, text: `${installed} Live is still running ${running}; restart Live to load the new one. It stays switched on.` };
    }
    return { ok: true, text: `${installed} Restart Live, then do step 2.` };
  }
  return { ok: false, text: reply.installError || "Install failed." };
}

/** The install line while there is no note: what is installed, and whether the folder is the default. */
export function installState(s: LinkStatus | null, folder: string): string {
  if (!s) return "Checking…";
  let line: string;
  if (s.installed && s.installedVersion === s.bundledVersion) line = `Installed, version ${s.installedVersion}.`;
  else if (s.installed) line = `Installed version ${s.installedVersion}; this build ships ${s.bundledVersion}. Install again to update.`;
  else line = "Not installed.";
  if (folder.trim() !== s.defaultScriptDir) line += " Custom folder; if Live's User Library moved, point this at its Remote Scripts folder.";
  return line;
}

/** What the install sends: the trimmed folder, or "" for the default one. */
export function installFolder(field: string, s: LinkStatus | null): string {
  const folder = field.trim();
  return s && folder === s.defaultScriptDir ? "" : folder;
}

export function testText(r: TestResult): string {
  if (!r.ok) return r.error || NO_ANSWER;
  const tracks = r.tracks.length;
  const rtt = r.rttMs === 0 ? "under 1" : String(r.rttMs);
  return (
    `Live ${r.liveVersion} answered in ${rtt} ms. ${r.tempo.toFixed(1)} BPM, ${r.sigNum}/${r.sigDen}, ` +
    `${tracks} track${tracks === 1 ? "" : "s"}, ${r.playing ? "playing" : "stopped"}.`
  );
}

/**
 * The note after Find my track, and the name to take (only from a confident answer). With the
 * outcome of that rename, "named it" is said only when the name landed; else the note says why.
 */
export function findNote(r: FindTrackResult, renamed: Renamed | null = null): { note: Note; rename: string | null } {
  if (!r.ok) return { note: { ok: false, text: r.error || NO_ANSWER }, rename: null };
  const rename = r.confident && r.best ? r.best : null;
  const refused = rename !== null && renamed !== null && !renamed.landed;
  let text = !r.confident ? `Not sure. Closest: ${r.best}.` : refused ? `This is ${r.best}. ${renamed.why}` : `This is ${r.best}; named it.`;
  if (r.candidates.length > 1) text += ` ${r.candidates.map((c) => `${c.name} ${c.score.toFixed(2)}`).join(", ")}.`;
  return { note: { ok: !refused, text }, rename };
}

/** A port typed into the field: a whole number from 1024 to 65535, else nothing. */
export function portFrom(field: string): number | null {
  if (!/^\d+$/.test(field.trim())) return null;
  const port = Number(field.trim());
  return port >= 1024 && port <= 65535 ? port : null;
}
