// Every Live write a tool makes passes through here and becomes a row of a change card, with
// what puts it back. A call that fails part way puts back the call's earlier writes, so nothing
// the assistant wrote stays in Live without a card to undo it.
import { nextChangeId } from "../ids";
import type { AssistantTool, ChangeRecord, ChangeRecorder, ChangeRow } from "../types";
import { addressed, isObj, nameOf, num, objs, onOff, panText, refOf, str, trackList, type LiveCall, type Obj, type TrackList } from "./live";

const RECORDED = new Set([
  "set_track_volume",
  "set_track_pan",
  "set_send",
  "set_track_mute",
  "set_track_solo",
  "set_device_parameter",
  "set_device_enabled",
  "load_device",
  "move_device",
]);

/** Tools that only measure: what they change they put back themselves. */
const NEVER_RECORDED = new Set([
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

interface Step {
  type: string;
  params: Obj;
  /** The card of the device this tool added, for steps that only concern that device. */
  card?: ChangeRecord;
}

export class WriteRecorder implements ChangeRecorder {
  private records: ChangeRecord[] | null = null;
  private tool = "";
  private cached: TrackList | null = null;
  /** What puts back each write of the running tool, oldest first. */
  private journal: Step[] = [];

  constructor(private readonly live: LiveCall) {}

  start(toolName: string): void {
    this.tool = toolName;
    this.cached = null;
    this.journal = [];
    this.records = NEVER_RECORDED.has(toolName) ? null : [];
  }

  finish(): ChangeRecord[] {
    const out = (this.records ?? []).filter(
      (r) => r.loaded !== undefined || r.error !== undefined || r.changes.some((c) => String(c.from) !== String(c.to)),
    );
    this.records = null;
    this.journal = [];
    return out;
  }

  /** The Live call the tools use. */
  readonly call: LiveCall = async (type, params = {}) => {
    if (type === "get_tracks") {
      const result = await this.live(type, params);
      this.cached = trackList(result);
      return result;
    }
    if (this.records !== null && type === "delete_device") return this.removeLoaded(params);
    if (this.records === null || !RECORDED.has(type)) return this.live(type, params);
    const list = this.cached ?? trackList(await this.live("get_tracks", {}));
    const track = addressed(list, params);
    const name = nameOf(track);
    try {
      return await this.recorded(type, params, list, track ?? {}, name);
    } catch (e) {
      await this.failed(name, e instanceof Error ? e.message : String(e));
      throw e;
    }
  };

  /** Deleting a device this tool loaded takes it back: its card and its journal step go too. */
  private async removeLoaded(params: Obj): Promise<unknown> {
    const result = await this.live("delete_device", params);
    this.cached = null;
    const index = num(params.device_index, -1);
    const key = (ref: unknown) => (isObj(ref) && typeof ref.return_index === "number" ? `r${ref.return_index}` : `t${num(isObj(ref) ? ref.track_index : 0)}`);
    const same = (ref: unknown) => key(ref) === key(params);
    const card = this.records!.find((r) => r.loaded !== undefined && r.loaded.index === index && same(r.loaded.ref));
    if (card) {
      // Nothing is left to put back for a device that is gone: its steps go with its card.
      this.records!.splice(this.records!.indexOf(card), 1);
      this.journal = this.journal.filter((j) => j.card !== card);
    }
    return result;
  }

  private record(place: string): ChangeRecord {
    const records = this.records!;
    let r = records.find((x) => x.place === place);
    if (!r) {
      // Ids carry the page load's tag: a card made after a reload never takes a stored card's state.
      r = { id: nextChangeId(), place, tool: this.tool, changes: [], ok: true };
      records.push(r);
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
          if (this.records !== null && this.journal.length > 0) await this.failed("", e instanceof Error ? e.message : String(e));
          throw e;
        }
      },
    }));
  }

  private async failed(name: string, message: string): Promise<void> {
    const records = this.records!;
    const undoing = this.journal.splice(0).reverse();
    for (const step of undoing) {
      try {
        await this.live(step.type, step.params);
      } catch {
        // Best effort: the card below says the call failed.
      }
    }
    this.cached = null;
    let r = name ? records.find((x) => x.place.startsWith(name)) : records.find((x) => x.changes.length > 0 || x.loaded);
    if (!r) r = this.record(name || "Live");
    const putBack = undoing.length > 0;
    for (const x of records) {
      if (putBack && (x.changes.length > 0 || x.loaded)) {
        x.ok = false;
        x.error = x === r ? `${message} The earlier changes of this call were put back.` : "Put back: a later change of the same call failed.";
      }
    }
    if (!putBack) {
      r.ok = r.changes.length > 0;
      r.error = message;
    } else if (r.error === undefined) {
      r.ok = false;
      r.error = message;
    }
  }

  private upsert(card: ChangeRecord, row: ChangeRow): void {
    const same = card.changes.find((c) => c.label === row.label);
    if (same) {
      same.to = row.to;
      same.after = row.after;
    } else card.changes.push(row);
  }

  private async recorded(type: string, params: Obj, list: TrackList, track: Obj, name: string): Promise<unknown> {
    const ref = refOf(track.kind ? track : { kind: "return" in params ? "return" : "track", index: num(params.return_index ?? params.track_index) });
    if (type === "load_device") {
      const result = await this.live(type, params);
      const r = isObj(result) ? result : {};
      const index = num(r.device_index, -1);
      const device = str(params.name, "EQ Eight");
      const card = this.record(`${name} · ${device}`);
      card.loaded = { ref, index, name: device };
      if (index >= 0) this.journal.push({ type: "delete_device", params: { ...ref, device_index: index }, card });
      this.cached = null;
      return result;
    }
    if (type === "set_device_parameter" || type === "set_device_enabled" || type === "move_device") {
      const deviceIndex = num(params.device_index, 0);
      const deviceName = str(objs(track.devices).find((d) => num(d.index, -1) === deviceIndex)?.name, "device");
      const card = this.findCard(name, deviceIndex) ?? this.record(`${name} · ${deviceName}`);
      const added = card.loaded !== undefined && card.loaded.index === deviceIndex;
      if (type === "move_device") {
        const result = await this.live(type, params);
        const to = num(params.to_index, objs(track.devices).length);
        if (added) card.loaded!.index = to;
        this.journal.push({ type: "move_device", params: { ...ref, device_index: to, to_index: deviceIndex }, ...(added ? { card } : {}) });
        this.cached = null;
        return result;
      }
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
      this.journal.push(undo);
      this.upsert(card, { label, from, to, undo, after, check });
      return result;
    }
    // The track's own mixer.
    const card = this.record(name);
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
    } else {
      row = { label: "Solo", from: onOff(track.soloed === true), to: onOff(r.soloed), undo: { type, params: { ...ref, solo: track.soloed === true } }, after: r.soloed, check: { type: "solo", ref, ...base } };
    }
    this.journal.push(row.undo as Step);
    this.upsert(card, row);
    this.cached = null;
    return result;
  }

  private async paramsOf(ref: Obj, deviceIndex: number): Promise<unknown> {
    const r = await this.live("get_device_parameters", { ...ref, device_index: deviceIndex });
    return isObj(r) ? r.parameters : [];
  }

  /** The card of a device this tool added at that index on the track. */
  private findCard(name: string, index: number): ChangeRecord | undefined {
    return this.records!.find((r) => r.loaded !== undefined && r.loaded.index === index && r.place.startsWith(`${name} · `));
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
    else {
      const index = num(check.device_index, -1);
      const device = objs(track.devices).find((d) => num(d.index, -1) === index);
      if (!device || str(device.name) !== str(check.device)) throw moved(`the ${str(check.device, "device")}`);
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
