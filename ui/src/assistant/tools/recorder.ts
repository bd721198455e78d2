// Every Live write a tool makes passes through here and becomes a row of a change card, with
// what puts it back. A call that fails part way puts back the call's earlier writes; what Live
// does not confirm putting back keeps its row and its Undo, so nothing the assistant wrote stays
// in Live without a card to undo it. Stop reaches a writing tool here, before its next write.
import { nextChangeId } from "../ids";
import type { AssistantTool, ChangeRecord, ChangeRecorder, ChangeRow } from "../types";
import { addressed, isObj, nameOf, num, objs, onOff, panText, refOf, str, trackList, type LiveCall, type Obj, type TrackList } from "./live";

/** The Live commands that change the set and become rows of a card with Undo. With REFUSED,
 * exactly the commands the Remote Script declares as changes (a test reads its table). */
export const RECORDED: ReadonlySet<string> = new Set([
  "set_track_volume",
  "set_track_pan",
  "set_send",
  "set_track_mute",
  "set_track_solo",
  "set_track_name",
  "set_device_parameter",
  "set_device_enabled",
  "set_devices_enabled",
  "load_device",
  "move_device",
]);

/** Changes no card could put back, refused to every tool. A device the running tool added is
 * the one delete_device it may send: that takes the added device's card back with it. */
export const REFUSED: ReadonlyMap<string, string> = new Map([
  ["delete_device", "The assistant removes only a device it added in the same step: Undo could not bring this one back, so remove it in Live instead."],
  ["undo", "Live's own Undo puts back whatever Live did last, which no change card could follow: each card has its own Undo."],
]);

/** Tools that only measure: what they change they put back themselves. */
export const NEVER_RECORDED: ReadonlySet<string> = new Set([
  "mix_contribution",
  "duck_check",
  "kestrine_capture",
  "mix_check",
  "mix_review",
  "find_space",
  "kestrine_live",
  "kestrine_key",
  "kestrine_snapshots",
  "get_mix",
  "transport",
  "song_pass",
]);

/** Tools whose writes are the change itself: Stop keeps them from writing any further. The
 * measuring tools put back what they change themselves, so their put-backs must go through. */
export const STOP_BETWEEN_WRITES: ReadonlySet<string> = new Set(["mixer", "eq", "device", "load_effect", "mix_target"]);

/** What puts one write back, and what its card shows once Live confirms that it did. */
interface Step {
  type: string;
  params: Obj;
  card?: ChangeRecord;
  /** The row this write changed; prev is what the row showed before it (null: no row yet). */
  row?: { label: string; prev: { to: string; after: unknown } | null };
  /** A move of a device this tool added: the index it goes back to. */
  movedBackTo?: number;
  /** The delete of a device this tool added. */
  removesLoaded?: boolean;
}

/** A tool that Stop reached between its writes; the message says what landed. */
export class StoppedBetweenWrites extends Error {
  constructor(message: string) {
    super(message);
    this.name = "StoppedBetweenWrites";
  }
}

/** One track's key, by place in the set: cards and their records are kept per track and device. */
export function refKey(ref: unknown): string {
  const r = isObj(ref) ? ref : {};
  return typeof r.return_index === "number" ? `r${r.return_index}` : `t${num(r.track_index)}`;
}

/** The track reference in a command's parameters, including the "target" that
 * set_devices_enabled also takes: a reference, a track as get_tracks describes it, or an index. */
function trackParams(params: Obj): Obj {
  const t = params.target;
  if (t === undefined || t === null) return params;
  if (typeof t === "number") return { track_index: t };
  if (!isObj(t)) return params;
  if (typeof t.track_index === "number" || typeof t.return_index === "number") return t;
  if (t.kind === "master") return { track_index: -1 };
  if (t.kind === "return") return { return_index: num(t.index) };
  return { track_index: num(t.index) };
}

const shows = (r: ChangeRecord) => r.loaded !== undefined || r.changes.some((c) => String(c.from) !== String(c.to));

/** What a card holds, in a few words: "Kick Volume -9.0 dB" or "the new EQ Eight on Pads". */
function heldText(r: ChangeRecord): string[] {
  if (r.loaded) return [`the new ${r.loaded.name} on ${r.loaded.track ?? r.place}`];
  const track = r.place;
  return r.changes.filter((c) => String(c.from) !== String(c.to)).map((c) => `${track} ${c.label} ${c.to}`.trim());
}

const joinAnd = (items: string[]) => (items.length < 2 ? items.join("") : `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`);

export class WriteRecorder implements ChangeRecorder {
  private records: ChangeRecord[] | null = null;
  /** The running tool's records by what they are about: a track's mixer, an existing device, or
   * one device this tool added. Never by place text, which an added device can share. */
  private keyed = new Map<string, ChangeRecord>();
  private loads = 0;
  private tool = "";
  private signal: AbortSignal | undefined;
  private cached: TrackList | null = null;
  /** What puts back each write of the running tool, oldest first. */
  private journal: Step[] = [];

  constructor(private readonly live: LiveCall) {}

  start(toolName: string, signal?: AbortSignal): void {
    this.tool = toolName;
    this.signal = signal;
    this.cached = null;
    this.journal = [];
    this.keyed = new Map();
    this.records = NEVER_RECORDED.has(toolName) ? null : [];
  }

  finish(): ChangeRecord[] {
    const out = (this.records ?? []).filter((r) => shows(r) || r.error !== undefined);
    this.records = null;
    this.journal = [];
    this.keyed = new Map();
    this.signal = undefined;
    return out;
  }

  /** The Live call the tools use. */
  readonly call: LiveCall = async (type, params = {}) => {
    if (type === "get_tracks") {
      const result = await this.live(type, params);
      this.cached = trackList(result);
      return result;
    }
    if (type === "delete_device" && this.records !== null && this.addedAt(refKey(params), num(params.device_index, -1))) return this.removeLoaded(params);
    const refusal = REFUSED.get(type);
    if (refusal !== undefined) throw new Error(refusal);
    if (this.records === null || !RECORDED.has(type)) return this.live(type, params);
    if (this.signal?.aborted && STOP_BETWEEN_WRITES.has(this.tool)) throw new StoppedBetweenWrites(this.landed());
    const list = this.cached ?? trackList(await this.live("get_tracks", {}));
    const track = addressed(list, trackParams(params));
    const name = nameOf(track);
    try {
      return await this.recorded(type, params, list, track ?? {}, name);
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      const said = await this.failed(name, message);
      throw said === message ? e : new Error(said);
    }
  };

  /** What a stopped tool had written: each card's changes, which keep their Undo. */
  private landed(): string {
    const held = (this.records ?? []).filter(shows).flatMap(heldText);
    return held.length
      ? `Stopped before the next write. Already changed in Live, each with Undo on its card: ${held.join("; ")}.`
      : "Stopped before the next write: nothing was changed in Live.";
  }

  /** Deleting a device this tool loaded takes it back: its card and its journal step go too. */
  private async removeLoaded(params: Obj): Promise<unknown> {
    const result = await this.live("delete_device", params);
    this.cached = null;
    const index = num(params.device_index, -1);
    const card = this.addedAt(refKey(params), index);
    if (card) {
      // Nothing is left to put back for a device that is gone: its steps go with its card.
      this.records!.splice(this.records!.indexOf(card), 1);
      for (const [k, r] of this.keyed) if (r === card) this.keyed.delete(k);
      this.journal = this.journal.filter((j) => j.card !== card);
    }
    return result;
  }

  /** The record for what key names, made with the place text shown on its card when new. */
  private record(key: string, place: string): ChangeRecord {
    let r = this.keyed.get(key);
    if (!r) {
      // Ids carry the page load's tag: a card made after a reload never takes a stored card's state.
      r = { id: nextChangeId(), place, tool: this.tool, changes: [], ok: true };
      this.records!.push(r);
      this.keyed.set(key, r);
    }
    return r;
  }

  /** The tools with a run that, when it fails after writing, puts the run's writes back. */
  guard(tools: AssistantTool[]): AssistantTool[] {
    return tools.map((tool) => ({
      ...tool,
      run: async (input, context) => {
        try {
          return await tool.run(input, context);
        } catch (e) {
          // Stopped: what landed stays, each change on its card with Undo.
          if (e instanceof StoppedBetweenWrites) throw e;
          if (this.records === null || this.journal.length === 0) throw e;
          const message = e instanceof Error ? e.message : String(e);
          const said = await this.failed("", message);
          throw said === message ? e : new Error(said);
        }
      },
    }));
  }

  /**
   * Puts back the call's earlier writes, newest first, and returns the call's failure as the
   * step tells it, naming whatever Live did not confirm putting back; that keeps its row and its
   * Undo on its card. What was put back is said only when Live confirmed it.
   */
  private async failed(name: string, message: string): Promise<string> {
    const records = this.records!;
    let r = name ? records.find((x) => x.place.startsWith(name)) : records.find(shows);
    const undoing = this.journal.splice(0).reverse();
    const touched = new Set<ChangeRecord>();
    // What each card showed before: a card put back whole still shows what was tried.
    const before = new Map(records.map((x) => [x, { changes: x.changes.map((c) => ({ ...c })), loaded: x.loaded ? { ...x.loaded } : undefined }]));
    for (const step of undoing) {
      let confirmed = true;
      try {
        await this.live(step.type, step.params);
      } catch {
        confirmed = false;
      }
      if (step.card) touched.add(step.card);
      if (confirmed) this.confirmedBack(step);
    }
    this.cached = null;
    if (!r) r = this.record(`failed:${name}`, name || "Live");
    if (undoing.length === 0) {
      r.ok = shows(r);
      r.error = message;
      return message;
    }
    const left = records.filter((x) => touched.has(x) && shows(x));
    const back = [...touched].some((x) => !shows(x));
    let said: string;
    if (left.length === 0) said = "The earlier changes of this call were put back.";
    else {
      const items = left.flatMap(heldText);
      said =
        `Live did not confirm putting back ${joinAnd(items)}, so ${items.length === 1 ? "it keeps its" : "they keep their"} Undo on the card.` +
        (back ? " The other earlier changes of this call were put back." : "");
    }
    for (const x of records) {
      if (!touched.has(x) && x !== r) continue;
      x.ok = shows(x);
      if (!x.ok) {
        const was = before.get(x);
        if (was) {
          x.changes = was.changes;
          if (was.loaded) x.loaded = was.loaded;
        }
      }
      if (x === r) x.error = `${message} ${said}`;
      else x.error = x.ok ? "A later change of the same call failed, and Live did not confirm putting this back." : "Put back: a later change of the same call failed.";
    }
    // The step names only what is still in Live; a clean put-back is the card's to tell.
    return left.length === 0 ? message : `${message} ${said}`;
  }

  /** Live confirmed one put-back: the card shows what is now in Live. */
  private confirmedBack(step: Step): void {
    const card = step.card;
    if (!card) return;
    if (step.removesLoaded) {
      delete card.loaded;
      card.changes = [];
      return;
    }
    if (step.movedBackTo !== undefined) {
      if (card.loaded) card.loaded.index = step.movedBackTo;
      return;
    }
    if (!step.row) return;
    const { label, prev } = step.row;
    const at = card.changes.findIndex((c) => c.label === label);
    if (at === -1) return;
    if (prev === null) card.changes.splice(at, 1);
    else card.changes[at] = { ...card.changes[at], to: prev.to, after: prev.after };
  }

  /** Adds or updates the row, and notes what puts the write back with what the row showed before. */
  private upsert(card: ChangeRecord, row: ChangeRow, undo?: { type: string; params: Obj }): void {
    const same = card.changes.find((c) => c.label === row.label);
    if (undo) this.journal.push({ ...undo, card, row: { label: row.label, prev: same ? { to: same.to, after: same.after } : null } });
    if (same) {
      same.to = row.to;
      same.after = row.after;
    } else card.changes.push(row);
  }

  private async recorded(type: string, params: Obj, list: TrackList, track: Obj, name: string): Promise<unknown> {
    const at = trackParams(params);
    const ref = refOf(track.kind ? track : { kind: "return_index" in at ? "return" : "track", index: num(at.return_index ?? at.track_index) });
    if (type === "load_device") {
      const result = await this.live(type, params);
      const r = isObj(result) ? result : {};
      const index = num(r.device_index, -1);
      const device = str(params.name, "EQ Eight");
      const card = this.record(`new:${refKey(ref)}:${++this.loads}`, `${name} · ${device}`);
      card.loaded = { ref, index, name: device, track: name };
      if (index >= 0) this.journal.push({ type: "delete_device", params: { ...ref, device_index: index }, card, removesLoaded: true });
      this.cached = null;
      return result;
    }
    if (type === "set_device_parameter" || type === "set_device_enabled" || type === "move_device") {
      const deviceIndex = num(params.device_index, 0);
      const deviceName = str(objs(track.devices).find((d) => num(d.index, -1) === deviceIndex)?.name, "device");
      const addedCard = this.addedAt(refKey(ref), deviceIndex);
      const added = addedCard !== undefined;
      if (type === "move_device") {
        const result = await this.live(type, params);
        const to = num(params.to_index, objs(track.devices).length);
        this.cached = null;
        if (addedCard?.loaded) {
          addedCard.loaded.index = to;
          this.journal.push({ type: "move_device", params: { ...ref, device_index: to, to_index: deviceIndex }, card: addedCard, movedBackTo: deviceIndex });
          return result;
        }
        // Live takes the device out before putting it in, so a place past the chain's end is its end.
        const landed = Math.min(to, objs(track.devices).length - 1);
        const card = this.record(`device:${refKey(ref)}:${deviceIndex}`, `${name} · ${deviceName}`);
        const undo = { type, params: { ...ref, device_index: landed, to_index: deviceIndex } };
        const check = { type: "position", ref, device_index: landed, track: name, device: deviceName };
        this.upsert(card, { label: "Position", from: String(deviceIndex + 1), to: String(landed + 1), undo, after: deviceName, check }, undo);
        return result;
      }
      const card = addedCard ?? this.record(`device:${refKey(ref)}:${deviceIndex}`, `${name} · ${deviceName}`);
      const parameters = objs(await this.paramsOf(ref, deviceIndex));
      const wanted = type === "set_device_enabled" ? "Device On" : params.parameter;
      const p =
        typeof wanted === "number" ? parameters.find((x) => num(x.index, -1) === wanted) : parameters.find((x) => str(x.name) === wanted);
      const result = await this.live(type, params);
      const r = isObj(result) ? result : {};
      const label = type === "set_device_enabled" ? "On" : str(p?.name ?? r.parameter, String(wanted)).replace(/ A$/, "");
      const to = type === "set_device_enabled" ? onOff(r.enabled) : str(r.display) || String(r.value ?? "");
      const check = { type: type === "set_device_enabled" ? "enabled" : "param", ref, param: str(p?.name ?? r.parameter), device_index: deviceIndex, track: name, device: deviceName };
      if (added) {
        this.upsert(card, { label, from: "", to, undo: { type: "noop" } });
        return result;
      }
      const oldRaw = num(p?.value, 0);
      const undo =
        type === "set_device_enabled"
          ? { type, params: { ...ref, device_index: deviceIndex, enabled: oldRaw > 0.5 } }
          : { type, params: { ...ref, device_index: deviceIndex, parameter: str(p?.name ?? r.parameter), value: oldRaw } };
      const from = type === "set_device_enabled" ? onOff(oldRaw > 0.5) : str(p?.display) || String(p?.value ?? "");
      const after = type === "set_device_enabled" ? r.enabled : r.value;
      this.upsert(card, { label, from, to, undo, after, check }, undo);
      return result;
    }
    if (type === "set_devices_enabled") return this.switchedDevices(params, ref, track, name);
    // The track's own mixer and name.
    const card = this.record(`track:${refKey(ref)}`, name);
    const result = await this.live(type, params);
    const r = isObj(result) ? result : {};
    let row: ChangeRow;
    const base = { track: name };
    if (type === "set_track_volume") {
      row = { label: "Volume", from: str(track.volume_db) || "?", to: str(r.display), undo: { type, params: { ...ref, value: num(track.volume) } }, after: r.value, check: { type: "volume", ref, ...base } };
    } else if (type === "set_track_pan") {
      row = { label: "Pan", from: panText(num(track.pan)), to: panText(num(r.pan)), undo: { type, params: { ...ref, pan: num(track.pan) } }, after: r.pan, check: { type: "pan", ref, ...base } };
    } else if (type === "set_send") {
      const i = num(params.send_index, 0);
      const send = objs(track.sends).find((s) => num(s.index, -1) === i);
      const label = `Send ${str(list.returns[i]?.name) || String(i + 1)}`;
      row = { label, from: str(send?.display), to: str(r.display), undo: { type, params: { ...ref, send_index: i, value: num(send?.value) } }, after: r.value, check: { type: "send", ref, send: i, ...base } };
    } else if (type === "set_track_mute") {
      row = { label: "Mute", from: onOff(track.muted === true), to: onOff(r.muted), undo: { type, params: { ...ref, mute: track.muted === true } }, after: r.muted, check: { type: "mute", ref, ...base } };
    } else if (type === "set_track_solo") {
      row = { label: "Solo", from: onOff(track.soloed === true), to: onOff(r.soloed), undo: { type, params: { ...ref, solo: track.soloed === true } }, after: r.soloed, check: { type: "solo", ref, ...base } };
    } else {
      row = { label: "Name", from: str(track.name), to: str(r.name), undo: { type, params: { ...ref, name: str(track.name) } }, after: r.name, check: { type: "name", ref, track: str(r.name) } };
      this.renamed(ref, str(r.name));
    }
    this.upsert(card, row, row.undo as { type: string; params: Obj });
    this.cached = null;
    return result;
  }

  /** set_devices_enabled: one "On" row on each switched device's card, from what Live reports
   * each device was before. */
  private async switchedDevices(params: Obj, ref: Obj, track: Obj, name: string): Promise<unknown> {
    const result = await this.live("set_devices_enabled", params);
    this.cached = null;
    const r = isObj(result) ? result : {};
    for (const before of objs(r.previous)) {
      const deviceIndex = num(before.index, -1);
      const deviceName = str(objs(track.devices).find((d) => num(d.index, -1) === deviceIndex)?.name, "device");
      const addedCard = this.addedAt(refKey(ref), deviceIndex);
      const card = addedCard ?? this.record(`device:${refKey(ref)}:${deviceIndex}`, `${name} · ${deviceName}`);
      if (addedCard) {
        this.upsert(card, { label: "On", from: "", to: onOff(r.enabled), undo: { type: "noop" } });
        continue;
      }
      const undo = { type: "set_device_enabled", params: { ...ref, device_index: deviceIndex, enabled: before.enabled === true } };
      const check = { type: "enabled", ref, param: "Device On", device_index: deviceIndex, track: name, device: deviceName };
      this.upsert(card, { label: "On", from: onOff(before.enabled), to: onOff(r.enabled), undo, after: r.enabled === true, check }, undo);
    }
    return result;
  }

  /** A renamed track: what its cards check and what their Undo finds it by is its new name. */
  private renamed(ref: Obj, newName: string): void {
    const key = refKey(ref);
    for (const record of this.records ?? []) {
      if (record.loaded && refKey(record.loaded.ref) === key) record.loaded.track = newName;
      for (const row of record.changes) if (isObj(row.check) && refKey(row.check.ref) === key) row.check.track = newName;
    }
  }

  private async paramsOf(ref: Obj, deviceIndex: number): Promise<unknown> {
    const r = await this.live("get_device_parameters", { ...ref, device_index: deviceIndex });
    return isObj(r) ? r.parameters : [];
  }

  /** The card of a device this tool added, now at that index on the track. */
  private addedAt(track: string, index: number): ChangeRecord | undefined {
    return this.records!.find((r) => r.loaded !== undefined && r.loaded.index === index && refKey(r.loaded.ref) === track);
  }
}

const sameValue = (a: unknown, b: unknown) =>
  typeof a === "number" && typeof b === "number" ? Math.abs(a - b) <= 0.001 : a === b;

/** Puts a card's changes back once Live still holds what the assistant wrote. */
export async function undoCard(live: LiveCall, record: ChangeRecord): Promise<string> {
  const list = trackList(await live("get_tracks", {}));
  const moved = (what: string) => new Error(`${record.place}: ${what} has moved or been renamed since; undo it in Live instead.`);
  const paramCache = new Map<string, Obj[]>();
  for (const row of record.changes) {
    const check = isObj(row.check) ? row.check : null;
    if (!check || row.after === undefined) continue;
    const ref = isObj(check.ref) ? check.ref : {};
    const track = addressed(list, ref);
    if (!track || str(track.name) !== str(check.track, str(track?.name))) throw moved(`the track ${str(check.track)}`);
    let now: unknown;
    if (check.type === "volume") now = track.volume;
    else if (check.type === "pan") now = track.pan;
    else if (check.type === "mute") now = track.muted;
    else if (check.type === "solo") now = track.soloed;
    else if (check.type === "send") now = objs(track.sends).find((s) => num(s.index, -1) === num(check.send, -2))?.value;
    else if (check.type === "name") now = track.name;
    else {
      const index = num(check.device_index, -1);
      const device = objs(track.devices).find((d) => num(d.index, -1) === index);
      if (!device || str(device.name) !== str(check.device)) throw moved(`the ${str(check.device, "device")}`);
      if (check.type === "position") {
        now = device.name;
        if (!sameValue(now, row.after)) throw new Error(`${record.place}: ${row.label} has been changed since; undo it in Live instead.`);
        continue;
      }
      const key = `${JSON.stringify(ref)}/${index}`;
      if (!paramCache.has(key)) {
        const r = await live("get_device_parameters", { ...ref, device_index: index });
        paramCache.set(key, objs(isObj(r) ? r.parameters : []));
      }
      const p = paramCache.get(key)!.find((x) => str(x.name) === (check.type === "enabled" ? "Device On" : str(check.param)));
      now = check.type === "enabled" ? num(p?.value) > 0.5 : p?.value;
    }
    if (!sameValue(now, row.after)) throw new Error(`${record.place}: ${row.label} has been changed since; undo it in Live instead.`);
  }
  if (record.loaded) {
    const { name } = record.loaded;
    const ref = isObj(record.loaded.ref) ? record.loaded.ref : {};
    const index = num(record.loaded.index, -1);
    const track = addressed(list, ref);
    // The track by position and name, as rows check it: another track there now is not this one.
    const trackName = record.loaded.track ?? (record.place.endsWith(` · ${name}`) ? record.place.slice(0, -(name.length + 3)) : record.place);
    if (!track || str(track.name) !== trackName) throw moved(`the track ${trackName}`);
    const device = objs(track?.devices).find((d) => num(d.index, -1) === index);
    if (!device || !str(device.name).toLowerCase().startsWith(name.slice(0, 6).toLowerCase())) {
      throw new Error(`The ${name} has moved since; remove it in Live instead.`);
    }
    await live("delete_device", { ...ref, device_index: index });
    return `Removed the ${name}.`;
  }
  for (const row of [...record.changes].reverse()) {
    if (!row.undo || row.undo.type === "noop") continue;
    await live(row.undo.type, row.undo.params ?? {});
  }
  return "Put back as it was.";
}
