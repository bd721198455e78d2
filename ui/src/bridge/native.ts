// Wrappers of every native function the page calls. None throws into the interface (except the
// two device commands that say so): a missing backend, a failed call or a reply of the wrong type
// gives null, false or nothing, and the caller shows its own sentence.
import { juceLibrary, listenToNative } from "./backend";
import { answerWaitMs, holdsNul, NO_ANSWER_IN_TIME, NUL_REFUSED } from "./callBounds";
import { normalisePeersState, normaliseSnapshotState, type PeersState, type SnapshotState } from "./frames";
import {
  normaliseExperiment,
  normaliseFindTrack,
  normaliseLinkStatus,
  normaliseTestResult,
  type ExperimentState,
  type FindTrackResult,
  type LinkStatus,
  type TestResult,
} from "./liveRecords";
import { preview } from "./preview";
import { isObject, num, text, texts, type Obj } from "./read";

export type Outcome = { kind: "preview" } | { kind: "failed"; error: string } | { kind: "reply"; value: unknown };

/**
 * The editor's bare error reply, `{ok: false, error}` and nothing else: what a function answers
 * when it cannot serve the call (one this version does not provide, among others). It is never
 * data, even for wrappers that would otherwise read any object as their state.
 */
export function bareError(value: unknown): string | null {
  if (!isObject(value) || value.ok !== false || typeof value.error !== "string") return null;
  return Object.keys(value).every((k) => k === "ok" || k === "error") ? value.error : null;
}

/** The answer, or NO_ANSWER_IN_TIME once the bound has passed (none: wait as long as it takes). */
function withinBound<T>(answer: Promise<T>, waitMs: number | null): Promise<T | typeof NO_ANSWER_IN_TIME> {
  if (waitMs === null) return answer;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<typeof NO_ANSWER_IN_TIME>((resolve) => {
    timer = setTimeout(() => resolve(NO_ANSWER_IN_TIME), waitMs);
  });
  return Promise.race([answer, late]).finally(() => clearTimeout(timer));
}

export async function call(name: string, arg?: Obj): Promise<Outcome> {
  const lib = await juceLibrary;
  if (!lib) return { kind: "preview" };
  if (arg !== undefined && holdsNul(arg)) return { kind: "failed", error: NUL_REFUSED };
  try {
    const fn = lib.getNativeFunction(name);
    const answer = (arg === undefined ? fn() : fn(arg)).then((value) => ({ value }));
    const settled = await withinBound(answer, answerWaitMs(name, arg));
    if (settled === NO_ANSWER_IN_TIME) return { kind: "failed", error: NO_ANSWER_IN_TIME };
    const value = settled.value;
    const error = bareError(value);
    return error !== null ? { kind: "failed", error } : { kind: "reply", value };
  } catch (e) {
    return { kind: "failed", error: e instanceof Error ? e.message : String(e) };
  }
}

function quiet(name: string, arg?: Obj): void {
  void call(name, arg);
}

async function objectReply(name: string, arg?: Obj): Promise<Obj | null | "preview"> {
  const out = await call(name, arg);
  if (out.kind === "preview") return "preview";
  return out.kind === "reply" && isObject(out.value) ? out.value : null;
}

// --- Editor functions ------------------------------------------------------------------------

export type Info = Obj;

export async function getInfo(): Promise<Info | null> {
  const reply = await objectReply("kestrineGetInfo");
  return reply === "preview" ? null : reply;
}

export interface ScopeSettings {
  windowMs: number;
  windowBeats: number;
  windowBars: number;
  anchorBeat: number;
  trigger: boolean;
}

export function setScope(s: ScopeSettings): void {
  quiet("kestrineSetScope", {
    windowMs: s.windowMs,
    windowBeats: s.windowBeats,
    windowBars: s.windowBars,
    anchorBeat: s.anchorBeat,
    trigger: s.trigger,
  });
}

export interface AnalyserSettings {
  block: number;
  channel: number;
  refreshMs: number;
  avg: number;
  maxMode: number;
  slope: number;
  smoothing: number;
  showRef: boolean;
  space: boolean;
  showPeers: boolean;
}

export function setAnalyser(s: AnalyserSettings): void {
  quiet("kestrineSetAnalyser", {
    block: s.block,
    channel: s.channel,
    refreshMs: s.refreshMs,
    avg: s.avg,
    maxMode: s.maxMode,
    slope: s.slope,
    smoothing: s.smoothing,
    showRef: s.showRef,
    space: s.space,
    showPeers: s.showPeers,
    reset: true,
  });
}

export interface PeerSettings {
  showPeers: boolean;
  crowd: boolean;
  /** Names of the shown peers while any is hidden, else null (trace every peer). */
  peerFilter: string[] | null;
  overlaySnapshots: string[];
}

export function setPeerSettings(s: PeerSettings): void {
  quiet("kestrineSetAnalyser", {
    showPeers: s.showPeers,
    crowd: s.crowd,
    peerFilter: s.peerFilter,
    overlaySnapshots: s.overlaySnapshots,
  });
}

export function resetStats(): void {
  quiet("kestrineResetStats");
}

export function keyCapture(seconds: 5 | 10 | 20): void {
  quiet("kestrineKeyCapture", { seconds });
}

async function peersCall(name: string, arg?: Obj): Promise<PeersState | null> {
  const reply = await objectReply(name, arg);
  if (reply === "preview") return name === "kestrineGetPeers" ? preview.peersState() : null;
  return normalisePeersState(reply);
}

export const getPeers = () => peersCall("kestrineGetPeers");
/** An empty peer name chooses the side-chain. */
export const setReference = (choice: { peer: string } | { snapshot: string }) => peersCall("kestrineSetReference", choice);
export const setName = (name: string) => peersCall("kestrineSetName", { name });

/** Names this instance; the reply's state, or why there is none. */
export async function nameInstance(name: string): Promise<{ state: PeersState | null; error: string | null }> {
  const out = await call("kestrineSetName", { name });
  if (out.kind === "preview") return { state: null, error: NO_BACKEND_ERROR };
  if (out.kind === "failed") return { state: null, error: out.error || NO_ANSWER };
  const state = normalisePeersState(out.value);
  return state ? { state, error: null } : { state: null, error: NO_ANSWER };
}

async function snapshotCall(name: string, arg: Obj): Promise<SnapshotState | null> {
  const out = await call(name, arg);
  // A plain `true` means "started"; progress then comes with the spectrum frames.
  if (out.kind !== "reply" || !isObject(out.value)) return null;
  return normaliseSnapshotState(out.value);
}

export type CaptureRequest =
  | { name: string; seconds?: number }
  | { name: string; loop: true }
  | { name: string; fromBar: number; toBar: number };

export interface CaptureReply {
  state: SnapshotState | null;
  /** The sentence of a capture the native side would not start (no loop set, Live not answering). */
  refusal: string | null;
}

export async function snapshotCapture(req: CaptureRequest): Promise<CaptureReply> {
  const arg: Obj = { ...req };
  if (!("loop" in req) && !("fromBar" in req)) arg.seconds = req.seconds ?? 10;
  const out = await call("kestrineSnapshotCapture", arg);
  if (out.kind === "preview") return { state: null, refusal: null };
  if (out.kind === "failed") return { state: null, refusal: out.error || NO_ANSWER };
  // A plain text is a refusal, not data; `true` means "started".
  if (typeof out.value === "string") return { state: null, refusal: out.value.trim() || NO_ANSWER };
  return { state: isObject(out.value) ? normaliseSnapshotState(out.value) : null, refusal: null };
}
export const snapshotDelete = (name: string) => snapshotCall("kestrineSnapshotDelete", { name });
export const snapshotRename = (name: string, newName: string) => snapshotCall("kestrineSnapshotRename", { name, newName });

/** A snapshot change's answer: the state it left, or the editor's own sentence for a refusal. */
export interface SnapshotChange {
  state: SnapshotState | null;
  /** The bare error the editor answered with; null when it said nothing (or answered with state). */
  error: string | null;
}

async function snapshotChange(name: string, arg: Obj): Promise<SnapshotChange> {
  const out = await call(name, arg);
  if (out.kind === "failed") return { state: null, error: out.error.trim() || null };
  return { state: out.kind === "reply" && isObject(out.value) ? normaliseSnapshotState(out.value) : null, error: null };
}

export const snapshotDeleteChecked = (name: string) => snapshotChange("kestrineSnapshotDelete", { name });
export const snapshotRenameChecked = (name: string, newName: string) => snapshotChange("kestrineSnapshotRename", { name, newName });

export async function simSnapshots(): Promise<string[]> {
  const reply = await objectReply("kestrineSimSnapshots");
  return reply && reply !== "preview" ? texts(reply.names) : [];
}

// --- Live link ---------------------------------------------------------------------------------

// Status replies are state: an error is never read as one. Outcome replies (a test, a search,
// an experiment) carry their own ok and error, so a failure becomes the outcome it is.
async function live<T>(arg: Obj, normalise: (v: unknown) => T | null, sample: () => Promise<unknown>, outcome = false): Promise<T | null> {
  const out = await call("kestrineLive", arg);
  if (out.kind === "preview") return normalise(await sample());
  if (out.kind === "failed") return outcome ? normalise({ ok: false, error: out.error }) : null;
  return isObject(out.value) ? normalise(out.value) : null;
}

export const liveStatus = () => live<LinkStatus>({ action: "status" }, normaliseLinkStatus, preview.linkStatus);
export const livePing = () => live<LinkStatus>({ action: "ping" }, normaliseLinkStatus, preview.linkStatus);
export const liveInstall = (dir: string) => live<LinkStatus>({ action: "install", dir }, normaliseLinkStatus, preview.linkStatus);
export const liveSetPort = (port: number) => live<LinkStatus>({ action: "setPort", port }, normaliseLinkStatus, preview.linkStatus);
export const liveTest = () => live<TestResult>({ action: "test" }, normaliseTestResult, preview.testResult, true);
export const liveFindTrack = () => live<FindTrackResult>({ action: "findTrack" }, normaliseFindTrack, preview.findTrack, true);
export const liveExperiment = (kind: "polarity" | "cut", hz: number) =>
  live<ExperimentState>({ action: "experiment", kind, hz }, normaliseExperiment, preview.experiment, true);
export const liveExperimentResolve = (keep: boolean) =>
  live<ExperimentState>({ action: "experimentResolve", keep }, normaliseExperiment, preview.experiment, true);
// State, not an outcome: a failed call says nothing about the experiment. The preview has none.
export const liveExperimentStatus = () =>
  live<ExperimentState>({ action: "experimentStatus" }, normaliseExperiment, async () => ({ phase: "idle", ok: false }));

export interface CommandReply {
  ok: boolean;
  rttMs: number;
  error: string;
  result: unknown;
}

export const NO_BACKEND_ERROR = "No plug-in backend in the preview.";
export const NO_ANSWER = "The plug-in did not answer.";

export async function liveCommand(type: string, params: Obj = {}): Promise<CommandReply> {
  const out = await call("kestrineLive", { action: "command", type, params });
  if (out.kind === "preview") {
    const sample = await preview.command(type);
    return sample ?? { ok: false, rttMs: 0, error: NO_BACKEND_ERROR, result: null };
  }
  if (out.kind === "failed" || !isObject(out.value)) {
    return { ok: false, rttMs: 0, error: out.kind === "failed" ? out.error : "The plug-in did not answer.", result: null };
  }
  const v = out.value;
  return { ok: Boolean(v.ok), rttMs: num(v.rttMs, 0), error: text(v.error, ""), result: v.result ?? null };
}

/** Throws the reply's error when Live did not load the device. */
export async function loadDevice(params: Obj): Promise<number> {
  const reply = await liveCommand("load_device", params);
  if (!reply.ok) throw new Error(reply.error || "Live did not load the device.");
  const result = isObject(reply.result) ? reply.result : {};
  return num(result.device_index, -1);
}

/** Throws the reply's error when Live did not set the parameter. */
export async function setDeviceParameter(params: Obj & { targetDisplay?: string }): Promise<void> {
  const { targetDisplay, ...rest } = params;
  const sent: Obj = { ...rest };
  if (targetDisplay !== undefined) sent.target_display = targetDisplay;
  const reply = await liveCommand("set_device_parameter", sent);
  if (!reply.ok) throw new Error(reply.error || "Live did not set the parameter.");
}

// --- Debug ---------------------------------------------------------------------------------------

/** One line into the editor's trace; fire and forget. */
export function traceLine(line: string): void {
  quiet("kestrineDebug", { action: "trace", line });
}

export interface DumpReply {
  ok: boolean;
  dir: string;
  files: string[];
  screenshot: boolean;
  error: string;
}

export async function debugDump(page: Obj): Promise<DumpReply | null> {
  const out = await call("kestrineDebug", { action: "dump", page });
  if (out.kind === "preview") return preview.dump();
  if (out.kind === "failed") return { ok: false, dir: "", files: [], screenshot: false, error: out.error };
  if (!isObject(out.value)) return null;
  const v = out.value;
  return {
    ok: Boolean(v.ok),
    dir: text(v.dir, ""),
    files: texts(v.files),
    screenshot: Boolean(v.screenshot),
    error: text(v.error, ""),
  };
}

export function debugOpen(dir: string): void {
  quiet("kestrineDebug", { action: "open", dir });
}

// --- Claude Code ---------------------------------------------------------------------------------

export const CLAUDE_CODE_EVENT = "quorClaudeCode";

export interface ClaudeCodeStatus {
  found: boolean;
  path: string;
  mcp: boolean;
}

/** Whether Claude Code and Veltrane's server entry were found; null outside the plug-in or without a reply. */
export async function claudeCodeStatus(): Promise<ClaudeCodeStatus | null> {
  const out = await call(CLAUDE_CODE_EVENT, { action: "status" });
  if (out.kind !== "reply" || !isObject(out.value)) return null;
  const v = out.value;
  return { found: v.found === true, path: text(v.path, ""), mcp: v.mcp === true };
}

export interface ClaudeCodeRunRequest {
  id: string;
  prompt: string;
  system: string;
  model: string;
  resume?: string;
}

/** Starts one run; "preview" outside the plug-in, else whether it started and the runner's sentence. */
export async function claudeCodeRun(request: ClaudeCodeRunRequest): Promise<"preview" | { ok: boolean; error: string }> {
  const arg: Obj = { action: "run", id: request.id, prompt: request.prompt, system: request.system, model: request.model };
  if (request.resume) arg.resume = request.resume;
  const out = await call(CLAUDE_CODE_EVENT, arg);
  if (out.kind === "preview") return "preview";
  if (out.kind === "failed") return { ok: false, error: out.error };
  const v = isObject(out.value) ? out.value : {};
  return { ok: v.ok === true, error: text(v.error, "") };
}

/** Stops the running reply; fire and forget. */
export function claudeCodeStop(): void {
  quiet(CLAUDE_CODE_EVENT, { action: "stop" });
}

/** Listens to the runner's output lines and its end; returns the unsubscribe. */
export function listenToClaudeCode(handler: (payload: unknown) => void): () => void {
  return listenToNative(CLAUDE_CODE_EVENT, handler);
}
