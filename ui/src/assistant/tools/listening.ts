// The assistant's ears: what every Kestrine reads, captures through request files, and the song
// cut into sections by Live's locators. Whatever they change only to measure, they put back.
import type { FilesApi } from "../../bridge/files";
import { liveReadings, mixCheck, partReading, sourceFromSnapshot, sourcesWithFaders } from "../../mix";
import { waitUnlessStopped, throwIfStopped } from "../abort";
import type { AssistantTool } from "../types";
import { barStart, beatSeconds, beatsPerBar, isObj, num, objs, str, type LiveCall, type Obj } from "./live";
import { NO_INSTANCE, type ListeningDeps } from "./listeningDeps";
import { playRange } from "./measure";

/** How long an instance waits for Live to reach a bar range before it gives up. */
export const RANGE_START_WAIT_MS = 60001;

export interface Section {
  name: string;
  from_bar: number;
  to_bar: number;
}

/** Live's locators, or none when the script is older than the command. */
export async function readLocators(call: LiveCall): Promise<{ name: string; time: number }[]> {
  try {
    const r = await call("get_locators", {});
    return objs(isObj(r) ? r.locators : [])
      .map((l) => ({ name: str(l.name), time: num(l.time) }))
      .sort((a, b) => a.time - b.time);
  } catch (e) {
    if (/^Unknown command/.test(e instanceof Error ? e.message : "")) return [];
    throw e;
  }
}

/** Sections from locators (each to the bar before the next), else 8-bar blocks, from `first` to `last`. */
export function songSections(locators: { name: string; time: number }[], perBar: number, first: number, last: number): Section[] {
  if (locators.length) {
    const starts = locators.map((l) => Math.round(l.time / perBar) + 1);
    return locators
      .map((l, i) => ({ name: l.name || `section ${i + 1}`, from_bar: starts[i], to_bar: i + 1 < starts.length ? starts[i + 1] - 1 : last }))
      .filter((s) => s.to_bar >= s.from_bar)
      .map((s) => ({ ...s, from_bar: Math.max(s.from_bar, first), to_bar: Math.min(s.to_bar, last) }))
      .filter((s) => s.to_bar >= s.from_bar);
  }
  const out: Section[] = [];
  for (let b = first; b <= last; b += 8) {
    const end = Math.min(last, b + 7);
    out.push({ name: `bars ${b}-${end}`, from_bar: b, to_bar: end });
  }
  return out;
}

/** Milliseconds to wait for a capture's answer: the range at Live's tempo and signature plus the
 * instance's wait for the range to start, or the seconds asked for; each with 30 s to spare. */
export function captureDeadlineMs(request: { seconds?: number; fromBar?: number; toBar?: number }, session: Obj): number {
  if (typeof request.fromBar === "number" && typeof request.toBar === "number") {
    const from = Math.max(1, Math.trunc(request.fromBar));
    const to = Math.max(from, Math.trunc(request.toBar));
    const seconds = beatSeconds((to - from + 1) * beatsPerBar(session), num(session.tempo));
    return RANGE_START_WAIT_MS + seconds * 1000 + 30000;
  }
  const seconds = Math.min(120, Math.max(2, num(request.seconds, 10)));
  return (seconds + 30) * 1000;
}

/** The "source" an instance writes for a capture it made on request. */
export function requestSource(request: { seconds?: number; fromBar?: number; toBar?: number }): string {
  if (typeof request.fromBar === "number" && typeof request.toBar === "number") {
    const from = Math.max(1, Math.trunc(request.fromBar));
    return `Veltrane: Live bars ${from} to ${Math.max(from, Math.trunc(request.toBar))}`;
  }
  const ms = Math.min(120000, Math.max(2000, Math.trunc(num(request.seconds, 10) * 1000)));
  return `Veltrane: ${Math.round(ms / 1000)} s of what was playing`;
}

/** Deletes the snapshot files that one capture made: its exact name and source, created after the request. */
export async function removeCaptured(api: FilesApi, name: string, source: string, requestedAt: number): Promise<number> {
  let removed = 0;
  for (const file of await api.list("snapshots")) {
    let s: unknown;
    try {
      s = JSON.parse((await api.read("snapshots", file)) ?? "null");
    } catch {
      continue;
    }
    if (!isObj(s) || s.name !== name || s.source !== source) continue;
    const created = Date.parse(str(s.created));
    // The stored time has whole seconds.
    if (!Number.isFinite(created) || created < Math.floor(requestedAt / 1000) * 1000) continue;
    await api.remove("snapshots", file);
    removed++;
  }
  return removed;
}

export interface CaptureOutcome {
  snapshot: Obj;
  source: string;
}

/** Clean-ups of captures given up on, still waiting for an instance that already claimed one. */
const lateCleanups = new Set<Promise<void>>();

/** Resolves once every clean-up started so far has finished. */
export async function lateCleanupsDone(): Promise<void> {
  while (lateCleanups.size > 0) await Promise.all([...lateCleanups]);
}

interface GivenUp {
  id: string;
  source: string;
  requestedAt: number;
  deadline: number;
  /** The snapshot is the producer's (kestrine_capture): only the answer file goes. */
  keep: boolean;
}

/** Takes the capture's answer when it is there, with the snapshot it names unless kept; true when it was there. */
async function takeAnswer(api: FilesApi, r: GivenUp): Promise<boolean> {
  const text = await api.read("requests", `${r.id}.done.json`);
  if (text === null) return false;
  await api.remove("requests", `${r.id}.done.json`);
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = null;
  }
  if (!r.keep && isObj(answer) && answer.ok === true) await removeCaptured(api, str(answer.snapshot), r.source, r.requestedAt);
  return true;
}

/**
 * A request given up on (the turn was stopped): its file goes at once, and an answer already there
 * with what it names. An instance that claimed the request before goes on capturing and answers
 * later, so until the capture's deadline its answer is looked for in the background (the turn
 * does not wait) and taken the same way when it lands.
 */
async function dropRequest(deps: ListeningDeps, r: GivenUp): Promise<void> {
  const api = deps.files;
  const now = deps.now ?? Date.now;
  const sleep = deps.sleep ?? waitUnlessStopped;
  try {
    await api.remove("requests", `${r.id}.json`);
    if (await takeAnswer(api, r)) return;
  } catch {
    // Best effort: the Stop is what the producer asked for.
    return;
  }
  const watch = (async () => {
    try {
      while (now() < r.deadline) {
        await sleep(deps.pollMs ?? 300);
        if (await takeAnswer(api, r)) return;
      }
    } catch {
      // The folder could not be read; nothing more to do.
    }
  })();
  lateCleanups.add(watch);
  void watch.finally(() => lateCleanups.delete(watch));
}

/** Asks an instance for a capture through a request file and waits for its answer. */
export async function captureViaRequest(
  deps: ListeningDeps,
  request: { target: string; name: string; seconds?: number; fromBar?: number; toBar?: number },
  session: Obj,
  keep: boolean,
  signal?: AbortSignal,
): Promise<CaptureOutcome> {
  const now = deps.now ?? Date.now;
  const id = (deps.uuid ?? (() => crypto.randomUUID()))();
  const body: Obj = { id, target: request.target, name: request.name };
  if (typeof request.fromBar === "number" && typeof request.toBar === "number") Object.assign(body, { fromBar: request.fromBar, toBar: request.toBar });
  else body.seconds = request.seconds ?? 10;
  const requestedAt = now();
  await deps.files.write("requests", `${id}.json`, JSON.stringify(body));
  const deadline = requestedAt + captureDeadlineMs(request, session);
  const source = requestSource(request);
  while (now() < deadline) {
    if (signal?.aborted) {
      await dropRequest(deps, { id, source, requestedAt, deadline, keep });
      throwIfStopped(signal);
    }
    const text = await deps.files.read("requests", `${id}.done.json`);
    if (text !== null) {
      await deps.files.remove("requests", `${id}.done.json`);
      let answer: unknown;
      try {
        answer = JSON.parse(text);
      } catch {
        answer = null;
      }
      if (!isObj(answer) || answer.ok !== true) throw new Error(`Kestrine could not capture: ${str(isObj(answer) ? answer.error : "") || "unknown"}`);
      const name = str(answer.snapshot);
      let snapshot: Obj | null = null;
      for (const file of await deps.files.list("snapshots")) {
        try {
          const s: unknown = JSON.parse((await deps.files.read("snapshots", file)) ?? "null");
          if (isObj(s) && s.name === name && s.source === source) snapshot = s;
        } catch {
          // Another file; not the capture.
        }
      }
      if (!snapshot) throw new Error(`Kestrine answered with the snapshot ${name}, which is not among the snapshots.`);
      if (!keep) await removeCaptured(deps.files, name, source, requestedAt);
      return { snapshot, source };
    }
    await (deps.sleep ?? waitUnlessStopped)(deps.pollMs ?? 300, signal);
  }
  const still = await deps.files.read("requests", `${id}.json`);
  if (still !== null) {
    await deps.files.remove("requests", `${id}.json`);
    throw new Error(`No Kestrine instance${request.target ? ` called ${request.target}` : ""} took the request.`);
  }
  throw new Error("Kestrine took the request but did not finish in time (was Live playing through the range?).");
}

export function listeningTools(deps: ListeningDeps): AssistantTool[] {
  const { call, files } = deps;
  const session = async () => {
    const s = await call("get_session_info", {});
    return isObj(s) ? s : {};
  };
  const readings = async () => {
    const list = await liveReadings(files, deps.now);
    if (!list.length) throw new Error(NO_INSTANCE);
    return list;
  };

  const kestrineLive: AssistantTool = {
    name: "kestrine_live",
    description: "What every instance reads right now: loudness, true peak, clips, correlation, crest, seven bands, trouble frequencies; detail adds the thirds.",
    input_schema: { type: "object", properties: { instance: { type: "string" }, detail: { type: "boolean" } } },
    async run(input) {
      const want = str(input.instance).toLowerCase();
      const list = (await readings()).filter((r) => str(r.instance ?? r.name).toLowerCase().includes(want));
      if (!list.length) throw new Error(NO_INSTANCE);
      return list.map((r) => ({
        instance: r.instance ?? r.name,
        version: r.version,
        playing: isObj(r.transport) ? r.transport.playing : undefined,
        bar: isObj(r.transport) ? r.transport.bar : undefined,
        meters: r.meters,
        bands: r.bands,
        trouble: r.trouble,
        ...(input.detail === true ? { thirds: r.thirds } : {}),
      }));
    },
  };

  const mixCheckTool: AssistantTool = {
    name: "mix_check",
    description: "The mix check through the instances on the tracks: collisions, low-mid stacking, cancelling, silent parts.",
    input_schema: {
      type: "object",
      properties: {
        bus: { type: "string" },
        heroes: { type: "array", items: { type: "string" } },
        range: { type: "string", enum: ["loop"] },
        play_from_bar: { type: "number" },
        listen_seconds: { type: "number" },
      },
    },
    async run(input, context) {
      const { readings: list, section } = await playRange(deps, input, context?.signal);
      const sources = await sourcesWithFaders(async (type, params) => ({ ok: true, result: await call(type, params ?? {}) }), list, str(input.bus) || undefined);
      const heroes = Array.isArray(input.heroes) ? input.heroes.map(String) : [];
      return { instances: sources.map((s) => s.name), ...(section ? { section } : {}), ...mixCheck(sources, { heroes }) };
    },
  };

  const capture: AssistantTool = {
    name: "kestrine_capture",
    description: "Have an instance capture a snapshot: seconds of what plays (2-120) or bars from_bar to to_bar, optionally playing them.",
    input_schema: {
      type: "object",
      properties: { name: { type: "string" }, seconds: { type: "number" }, from_bar: { type: "number" }, to_bar: { type: "number" }, target: { type: "string" }, play: { type: "boolean" } },
      required: ["name"],
    },
    async run(input, context) {
      await readings();
      const bars = typeof input.from_bar === "number" && typeof input.to_bar === "number";
      const info = await session();
      let started = false;
      try {
        if (bars && input.play === true) {
          // The arrangement plays the bars, not a session clip still running.
          await call("set_song", { back_to_arranger: false }).catch(() => undefined);
          await call("play_from", { beats: barStart(Math.max(1, Math.trunc(input.from_bar as number)), beatsPerBar(info)) });
          started = info.is_playing !== true;
        }
        const request = bars
          ? { target: str(input.target), name: str(input.name), fromBar: input.from_bar as number, toBar: input.to_bar as number }
          : { target: str(input.target), name: str(input.name), seconds: num(input.seconds, 10) };
        const { snapshot } = await captureViaRequest(deps, request, info, true, context?.signal);
        return {
          snapshot: snapshot.name,
          source: snapshot.source,
          lufs: snapshot.lufsI,
          reading: partReading(sourceFromSnapshot(snapshot)),
        };
      } finally {
        if (started) await call("stop_playback", {}).catch(() => undefined);
      }
    },
  };

  return [kestrineLive, mixCheckTool, capture];
}
