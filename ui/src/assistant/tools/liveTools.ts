// The assistant's hands in Live: read the mix, move faders, pans, sends, mutes and solos, EQ Eight
// bands, devices, load an effect, and drive the transport. Every write goes through the recorder.
import type { AssistantTool } from "../types";
import {
  barStart,
  beatsPerBar,
  displayNumber,
  findDevice,
  findTrack,
  isObj,
  kestrineDevice,
  num,
  objs,
  str,
  trackList,
  trackSummary,
  type LiveCall,
  type Obj,
  type TrackList,
} from "./live";

export const EQ_TYPES: Record<string, number> = {
  high_pass_48: 0,
  high_pass: 1,
  low_shelf: 2,
  bell: 3,
  notch: 4,
  high_shelf: 5,
  low_pass: 6,
  low_pass_48: 7,
};

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

const schema = (properties: Obj, required: string[] = []) => ({ type: "object", properties, required });

async function tracksOf(call: LiveCall): Promise<TrackList> {
  return trackList(await call("get_tracks", {}));
}

async function sessionOf(call: LiveCall): Promise<Obj> {
  const s = await call("get_session_info", {});
  return isObj(s) ? s : {};
}

async function deviceParameters(call: LiveCall, ref: Obj, deviceIndex: number): Promise<Obj[]> {
  const r = await call("get_device_parameters", { ...ref, device_index: deviceIndex });
  return objs(isObj(r) ? r.parameters : []);
}

const isEq8 = (d: Obj) => str(d.class_name) === "Eq8";

/** The EQ Eight in front of the track's Kestrine (loaded and moved there when there is none). */
export async function eqInFront(call: LiveCall, list: TrackList, found: { track: Obj; ref: Obj; name: string }): Promise<number> {
  const devices = objs(found.track.devices);
  const own = kestrineDevice(found.track);
  const ownIndex = own ? num(own.index) : -1;
  const before = devices.filter((d) => isEq8(d) && (ownIndex < 0 || num(d.index) < ownIndex));
  const existing = before.length ? before[before.length - 1] : ownIndex >= 0 ? undefined : [...devices].reverse().find(isEq8);
  if (existing) return num(existing.index);
  let anchor = ownIndex;
  if (anchor < 0 && found.track.kind === "master") {
    const m = devices.find((d) => /limiter|pro-l|mastering/i.test(str(d.name)));
    anchor = m ? num(m.index) : -1;
  }
  const loaded = await call("load_device", { ...found.ref, name: "EQ Eight", ...(anchor >= 0 ? { before_device_index: anchor } : {}) });
  const r = isObj(loaded) ? loaded : {};
  let index = num(r.device_index, -1);
  if (index < 0) throw new Error(`Live did not load an EQ Eight on ${found.name}.`);
  if (anchor >= 0 && index > anchor) {
    await call("move_device", { ...found.ref, device_index: index, to_index: anchor });
    index = anchor;
  }
  void list;
  return index;
}

function paramNamed(params: Obj[], name: string): Obj | undefined {
  return params.find((p) => str(p.name) === name);
}

/** The resonance parameter of band N: "N Q A", or "N Resonance A" as EQ Eight names it. */
function qName(params: Obj[], band: number): string {
  return paramNamed(params, `${band} Q A`) ? `${band} Q A` : `${band} Resonance A`;
}

export function liveTools(call: LiveCall): AssistantTool[] {
  const getMix: AssistantTool = {
    name: "get_mix",
    description:
      "The mix as Live has it: every track with group, fader, pan, mute, solo, sends that are up and devices; returns, Main, tempo, playing, loop brace. Call it first.",
    input_schema: schema({}),
    async run() {
      const list = await tracksOf(call);
      const session = await sessionOf(call);
      const out: Obj = { tempo: session.tempo, playing: session.is_playing };
      try {
        const sel = await call("get_selection", {});
        if (isObj(sel)) {
          const i = num(sel.selected_track, -2);
          out.selected = i === -1 ? "Main" : str(list.tracks.find((t) => num(t.index) === i)?.name, "") || null;
          const loop = isObj(sel.loop) ? sel.loop : {};
          const perBar = beatsPerBar(session);
          const start = num(loop.start);
          const length = num(loop.length);
          out.loop_brace =
            length <= 0 ? "none" : `bars ${start / perBar + 1}-${(start + length) / perBar + 1}${loop.on ? "" : " (loop off)"}`;
        }
      } catch {
        // The selection is a nicety; the mix reads without it.
      }
      out.tracks = list.tracks.map((t) => trackSummary(t, list.returns));
      out.returns = list.returns.map((t) => trackSummary(t, list.returns));
      out.main = trackSummary({ ...list.master, kind: "master" }, list.returns);
      return out;
    },
  };

  const mixer: AssistantTool = {
    name: "mixer",
    description: "Faders, pans, sends, mutes and solos on any number of tracks in one call; small steps of 1-3 dB.",
    input_schema: schema(
      {
        changes: {
          type: "array",
          items: schema(
            {
              track: { type: "string" },
              volume_db: { type: "number" },
              nudge_db: { type: "number" },
              pan: { type: "number", description: "-50 left to 50 right" },
              mute: { type: "boolean" },
              solo: { type: "boolean" },
              send: { type: "string", description: "return name or letter" },
              send_db: { type: "number" },
            },
            ["track"],
          ),
        },
      },
      ["changes"],
    ),
    async run(input) {
      const changes = objs(input.changes);
      if (!changes.length) throw new Error("changes is a list of at least one change.");
      const done: string[] = [];
      for (const c of changes) {
        const list = await tracksOf(call);
        const { track, ref, name } = findTrack(list, c.track);
        if (typeof c.volume_db === "number" || typeof c.nudge_db === "number") {
          let target: number;
          if (typeof c.volume_db === "number") target = c.volume_db;
          else {
            const now = displayNumber(track.volume_db);
            if (now === null && /inf/i.test(str(track.volume_db))) {
              throw new Error(`${name} is at -inf dB, so a nudge has nothing to start from: give volume_db instead.`);
            }
            target = (now ?? 0) + (c.nudge_db as number);
          }
          const r = await call("set_track_volume", { ...ref, db: Math.min(6, target) });
          done.push(`${name} volume ${str(track.volume_db) || "?"} → ${str(isObj(r) ? r.display : "")}`);
        }
        if (typeof c.pan === "number") {
          const r = await call("set_track_pan", { ...ref, pan: clamp(c.pan / 50, -1, 1) });
          done.push(`${name} pan → ${str(isObj(r) ? r.display : "") || String(c.pan)}`);
        }
        if (typeof c.mute === "boolean") {
          await call("set_track_mute", { ...ref, mute: c.mute });
          done.push(`${name} ${c.mute ? "muted" : "unmuted"}`);
        }
        if (typeof c.solo === "boolean") {
          await call("set_track_solo", { ...ref, solo: c.solo });
          done.push(`${name} ${c.solo ? "soloed" : "unsoloed"}`);
        }
        if (typeof c.send_db === "number") {
          const ret = findTrack(list, c.send ?? "A");
          if (ret.track.kind !== "return") throw new Error(`${ret.name} is not a return.`);
          const i = num(ret.track.index);
          const old = objs(track.sends).find((s) => num(s.index, -1) === i);
          const r = await call("set_send", { ...ref, send_index: i, db: c.send_db });
          done.push(`${name} send to ${ret.name} ${str(old?.display) || "?"} → ${str(isObj(r) ? r.display : "")}`);
        }
      }
      return { done };
    },
  };

  const eq: AssistantTool = {
    name: "eq",
    description:
      "EQ Eight bands on a track, group, return or Main, placed before the track's Kestrine so it hears the move. Cuts of 2-4 dB; Q about 1 for broad moves, 3-6 for narrow ones.",
    input_schema: schema(
      {
        track: { type: "string" },
        bands: {
          type: "array",
          items: schema({
            type: { type: "string", enum: Object.keys(EQ_TYPES) },
            hz: { type: "number" },
            gain_db: { type: "number" },
            q: { type: "number" },
          }),
        },
      },
      ["track", "bands"],
    ),
    async run(input) {
      const list = await tracksOf(call);
      const found = findTrack(list, input.track);
      const bands = objs(input.bands);
      if (!bands.length) throw new Error("bands is a list of at least one band.");
      for (const b of bands) if (b.type !== undefined && !(str(b.type) in EQ_TYPES)) throw new Error(`Unknown band type ${str(b.type)}`);
      const index = await eqInFront(call, list, found);
      const params = await deviceParameters(call, found.ref, index);
      const value = (name: string) => num(paramNamed(params, name)?.value, 0);
      const used = new Set<number>();
      const lines: string[] = [];
      for (const b of bands) {
        const type = str(b.type, "bell");
        const hz = num(b.hz, 1000);
        let n: number;
        if (type.startsWith("high_pass")) n = 1;
        else if (type.startsWith("low_pass")) n = 8;
        else {
          const free = [2, 3, 4, 5, 6, 7].filter((k) => !used.has(k));
          const near = free.find((k) => {
            if (value(`${k} Filter On A`) <= 0.5) return false;
            const f = displayNumber(paramNamed(params, `${k} Frequency A`)?.display);
            return f !== null && f > 0 && Math.abs(Math.log2(f / hz)) < 0.34;
          });
          const off = free.find((k) => value(`${k} Filter On A`) <= 0.5);
          const pick = near ?? off;
          if (pick === undefined) throw new Error(`${found.name}'s EQ Eight has no free band left.`);
          n = pick;
        }
        used.add(n);
        const shown = (name: string) => str(paramNamed(params, name)?.display);
        const before = value(`${n} Filter On A`) > 0.5 ? `${shown(`${n} Frequency A`)} ${shown(`${n} Gain A`)}`.trim() : "off";
        const set = (parameter: string, v: Obj) => call("set_device_parameter", { ...found.ref, device_index: index, parameter, ...v });
        await set(`${n} Filter On A`, { value: 1 });
        await set(`${n} Filter Type A`, { value: EQ_TYPES[type] });
        const f = await set(`${n} Frequency A`, { value: 0, target_display: hz });
        let line = `band ${n}: ${type.replace(/_/g, " ")} ${str(isObj(f) ? f.display : "")}`;
        if (type === "bell" || type.endsWith("shelf")) {
          // The gain's raw scale is not in dB: write it by what Live shows.
          const g = await set(`${n} Gain A`, { value: 0, target_display: clamp(num(b.gain_db, 0), -12, 6) });
          line += ` ${str(isObj(g) ? g.display : "")}`;
        }
        if (typeof b.q === "number") {
          const q = await set(qName(params, n), { value: 0, target_display: b.q });
          line += ` Q ${str(isObj(q) ? q.display : "")}`;
        }
        lines.push(`${line} (was ${before})`);
      }
      return { track: found.name, eq: `EQ Eight (device ${index + 1})`, bands: lines };
    },
  };

  const device: AssistantTool = {
    name: "device",
    description: "Read a device's parameters, set some (raw value or display number), or switch it on or off.",
    input_schema: schema(
      {
        track: { type: "string" },
        device: { type: ["string", "number"], description: "name or position, 1 = first" },
        set: { type: "array", items: schema({ parameter: { type: "string" }, value: { type: "number" }, display: { type: "number" } }, ["parameter"]) },
        on: { type: "boolean" },
      },
      ["track", "device"],
    ),
    async run(input) {
      const list = await tracksOf(call);
      const found = findTrack(list, input.track);
      const which = typeof input.device === "number" ? input.device - 1 : input.device;
      const d = findDevice(found.track, which);
      const index = num(d.index);
      const deviceName = str(d.name);
      if (typeof input.on === "boolean") {
        await call("set_device_enabled", { ...found.ref, device_index: index, enabled: input.on });
        return { track: found.name, device: deviceName, on: input.on, was: d.active !== false };
      }
      const params = await deviceParameters(call, found.ref, index);
      const sets = objs(input.set);
      if (!sets.length) {
        return {
          track: found.name,
          device: deviceName,
          parameters: params
            .filter((p) => p.enabled !== false)
            .map((p) => ({
              name: p.name,
              value: p.display ?? p.value,
              ...(p.quantized === true && Array.isArray(p.items) ? { choices: p.items } : { range: [p.min, p.max] }),
            })),
        };
      }
      const done: string[] = [];
      for (const s of sets) {
        const name = str(s.parameter);
        const p = paramNamed(params, name);
        if (!p) throw new Error(`${deviceName} has no parameter "${name}" (read the device first).`);
        const r = await call("set_device_parameter", {
          ...found.ref,
          device_index: index,
          parameter: name,
          ...(typeof s.display === "number" ? { value: num(p.value), target_display: s.display } : { value: typeof s.value === "number" ? s.value : num(p.value) }),
        });
        const after = isObj(r) ? r : {};
        done.push(`${name} ${str(p.display) || String(p.value)} → ${str(after.display) || String(after.value)}`);
      }
      return { track: found.name, device: deviceName, done };
    },
  };

  const loadEffect: AssistantTool = {
    name: "load_effect",
    description: "Load one of Live's audio effects by name onto a track, in front of its Kestrine or before a given device.",
    input_schema: schema({ track: { type: "string" }, name: { type: "string" }, before: { type: ["string", "number"] } }, ["track", "name"]),
    async run(input) {
      const list = await tracksOf(call);
      const found = findTrack(list, input.track);
      const name = str(input.name).trim();
      if (!name) throw new Error("Name the effect to load.");
      const anchor =
        input.before !== undefined ? findDevice(found.track, typeof input.before === "number" ? input.before - 1 : input.before) : kestrineDevice(found.track);
      const anchorIndex = anchor ? num(anchor.index) : -1;
      const loaded = await call("load_device", { ...found.ref, name, ...(anchorIndex >= 0 ? { before_device_index: anchorIndex } : {}) });
      const r = isObj(loaded) ? loaded : {};
      let devices = objs(r.devices);
      const index = num(r.device_index, -1);
      if (anchorIndex >= 0 && index > anchorIndex) {
        const moved = await call("move_device", { ...found.ref, device_index: index, to_index: anchorIndex });
        devices = objs(isObj(moved) ? moved.devices : devices);
      }
      return { track: found.name, loaded: name, devices: devices.map((d) => str(d.name)) };
    },
  };

  const transport: AssistantTool = {
    name: "transport",
    description: "Play from a bar, stop, or set the loop brace so the listening tools can judge a section.",
    input_schema: schema(
      { action: { type: "string", enum: ["play", "stop", "loop"] }, bar: { type: "number" }, from_bar: { type: "number" }, to_bar: { type: "number" } },
      ["action"],
    ),
    async run(input) {
      const action = str(input.action);
      if (action === "stop") return call("stop_playback", {});
      const perBar = beatsPerBar(await sessionOf(call));
      if (action === "loop") {
        const from = Math.max(1, num(input.from_bar, 1));
        const to = Math.max(from + 1, num(input.to_bar, from + 8));
        return call("set_loop", { on: true, start: barStart(from, perBar), length: (to - from) * perBar });
      }
      if (action === "play") {
        try {
          await call("set_song", { back_to_arranger: false });
        } catch {
          // Playing still works with the arrangement not followed.
        }
        return call("play_from", { beats: barStart(Math.max(1, num(input.bar, 1)), perBar) });
      }
      throw new Error(`Unknown transport action ${JSON.stringify(input.action)}: use play, stop or loop.`);
    },
  };

  return [getMix, mixer, eq, device, loadEffect, transport];
}
