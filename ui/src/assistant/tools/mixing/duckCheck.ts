// The mix tool "duck_check"; what it does for the model is its description below.
import { fixed, liveReadings, round } from "../../../mix";
import type { AssistantTool } from "../../types";
import { isObj, num, objs, refOf, str, trackList, type Obj } from "../live";
import { clamp, endRange, instanceName, runSteps, startRange, waiter, type RangeStart, type Step } from "../measure";
import { given, texts, lower, schema, RANGE, NAMES, bandPowerDb, type MixToolContext } from "./context";

export function duckCheckTool(ctx: MixToolContext): AssistantTool {
  const { deps, call, files } = ctx;
  return {
    name: "duck_check",
    description: "Whether the duckers duck: each sidechained group's level with the key playing and with it silenced.",
    input_schema: schema({ key: { type: "string" }, tracks: NAMES, seconds: { type: "number" }, range: RANGE.range, play_from_bar: RANGE.play_from_bar }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const now = deps.now ?? Date.now;
      const list = trackList(await call("get_tracks", {}));
      const keyName = str(input.key).trim();
      const key = keyName ? list.tracks.find((t) => lower(t.name) === keyName.toLowerCase()) : list.tracks.find((t) => /drums low|kick/i.test(str(t.name)));
      if (!key) throw new Error(`No key track${keyName ? ` called ${keyName}` : " (name it with key)"}.`);
      const asked = texts(input.tracks);
      let ducked: Obj[];
      if (asked.length) ducked = list.tracks.filter((t) => asked.some((a) => a.toLowerCase() === lower(t.name)));
      else {
        ducked = [];
        for (const t of list.tracks) {
          for (const d of objs(t.devices)) {
            if (d.active === false || !["GlueCompressor", "Compressor2"].includes(str(d.class_name))) continue;
            const r = await call("get_device_parameters", { ...refOf(t), device_index: num(d.index) });
            const sc = objs(isObj(r) ? r.parameters : []).find((p) => str(p.name) === "S/C On");
            if (str(sc?.display) === "On") {
              ducked.push(t);
              break;
            }
          }
        }
      }
      ducked = ducked.filter((t) => t !== key);
      if (!ducked.length) throw new Error("No sidechained compressor is switched on (name the tracks to test with tracks).");
      const present = await liveReadings(files, deps.now);
      const instanceOf = (t: Obj) => present.find((r) => lower(instanceName(r)) === lower(t.name));
      const measured = ducked.filter((t) => instanceOf(t));
      const notMeasured = ducked.filter((t) => !instanceOf(t));
      if (!measured.length) throw new Error(`duck_check reads the Kestrine on each group, named after it; none found for ${ducked.map((t) => str(t.name)).join(", ")}.`);
      const seconds = clamp(given(input.seconds) ? input.seconds : 4, 2, 20);
      const names = measured.map((t) => lower(t.name));

      const listen = async (): Promise<Map<string, number>> => {
        const seen = new Map<string, Set<unknown>>();
        const powers = new Map<string, number[]>(names.map((n) => [n, []]));
        const until = now() + seconds * 1000;
        while (now() < until) {
          for (const r of await liveReadings(files, deps.now)) {
            const n = lower(instanceName(r));
            if (!powers.has(n)) continue;
            const stamps = seen.get(n) ?? new Set();
            seen.set(n, stamps);
            if (stamps.has(r.updated)) continue;
            stamps.add(r.updated);
            powers.get(n)!.push(10 ** (bandPowerDb(r) / 10));
          }
          await wait(250);
        }
        const out = new Map<string, number>();
        for (const [n, values] of powers) {
          if (!values.length) continue;
          const kept = values.length > 1 ? values.slice(1) : values;
          const p = kept.reduce((a, b) => a + b, 0) / kept.length;
          out.set(n, p > 0 ? 10 * Math.log10(p) : -140);
        }
        return out;
      };

      // Live's sidechain taps the key after its effects and before its mute: a group key is
      // silenced by muting what plays inside it, a plain key by switching its instrument off.
      const restore: Step[] = [];
      const silence = async () => {
        if (key.is_group === true) {
          const inside = new Set([str(key.name)]);
          for (let grew = true; grew; ) {
            grew = false;
            for (const t of list.tracks) if (inside.has(str(t.group)) && !inside.has(str(t.name))) {
              inside.add(str(t.name));
              grew = true;
            }
          }
          for (const t of list.tracks) {
            if (t === key || !inside.has(str(t.name)) || t.muted === true) continue;
            restore.push({ type: "set_track_mute", params: { ...refOf(t), mute: false } });
            await call("set_track_mute", { ...refOf(t), mute: true });
          }
        } else {
          const d = objs(key.devices).find((x) => x.active !== false);
          if (!d) return;
          restore.push({ type: "set_device_enabled", params: { ...refOf(key), device_index: num(d.index), enabled: true } });
          await call("set_device_enabled", { ...refOf(key), device_index: num(d.index), enabled: false });
        }
      };

      let start: RangeStart | null = null;
      try {
        start = await startRange(call, input);
        await wait(1200);
        const withKey = await listen();
        await silence();
        await wait(600);
        const without = await listen();
        await runSteps(call, restore.splice(0));
        const keyText = str(key.name);
        const results = measured.map((t) => {
          const a = withKey.get(lower(t.name));
          const b = without.get(lower(t.name));
          if (a === undefined || b === undefined || b < -90) return { track: str(t.name), verdict: "not playing here" };
          const gr = round(b - a);
          return {
            track: str(t.name),
            gain_reduction_db: gr,
            verdict:
              gr >= 0.5
                ? `ducks on ${keyText}: ${fixed(gr)} dB louder when ${keyText} stops`
                : `no measurable ducking on ${keyText}: keyed to something else or nothing, or it plays between the hits (an offbeat bass the ducker has already let go of)`,
          };
        });
        const out: Obj = { key: keyText, seconds_each: seconds, results };
        if (notMeasured.length) Object.assign(out, { not_measured: notMeasured.map((t) => str(t.name)), note: "No Kestrine named after these groups." });
        return out;
      } finally {
        await runSteps(call, restore);
        if (start) await endRange(call, start);
      }
    },
  };
}
