// The mix tool "mix_contribution"; what it does for the model is its description below.
import { BANDS, bandLevels, contributionVerdicts, fixed, round, sourceFromSnapshot, type BandName, type MixSource } from "../../../mix";
import type { AssistantTool } from "../../types";
import { captureViaRequest } from "../listening";
import { beatSeconds, isObj, kestrineDevice, num, objs, refOf, str, trackList, type Obj } from "../live";
import { clamp, endRange, instanceName, pickBus, sessionOf, startRange, waiter, type RangeStart } from "../measure";
import { given, texts, lower, schema, RANGE, NAMES, MEASURING, type MixToolContext } from "./context";

export function mixContributionTool(ctx: MixToolContext): AssistantTool {
  const { deps, call, readings, busArg } = ctx;
  return {
    name: "mix_contribution",
    description:
      "What each part brings to the bus: the bus with everything, then with each part muted; flags parts the mix is louder without; who carries the low mids. Mutes and bypassed mastering are put back.",
    input_schema: schema({ parts: NAMES, seconds: { type: "number" }, bus: { type: "string" }, keep_master: { type: "boolean" }, range: RANGE.range, play_from_bar: RANGE.play_from_bar }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const bus = instanceName(pickBus(await readings(), busArg(input)));
      const info = await sessionOf(call);
      let seconds = given(input.seconds) ? input.seconds : 16;
      if (!given(input.seconds) && input.range === "loop") {
        const selection = await call("get_selection", {}).catch(() => null);
        const length = isObj(selection) && isObj(selection.loop) ? num(selection.loop.length) : 0;
        if (length > 0) seconds = beatSeconds(length, num(info.tempo));
      }
      seconds = clamp(seconds, 3, 30);

      const list = trackList(await call("get_tracks", {}));
      const asked = texts(input.parts);
      const parts = asked.length
        ? [...list.tracks, ...list.returns].filter((t) => asked.some((a) => a.toLowerCase() === lower(t.name)))
        : [...list.tracks.filter((t) => t.is_group === true && !str(t.group) && lower(t.name) !== "chains"), ...list.returns];
      if (!parts.length) throw new Error(`No parts to test${asked.length ? ` called ${asked.join(", ")}` : ""}.`);

      const bypassed: Obj[] = [];
      const muted: Obj[] = [];
      let start: RangeStart | null = null;
      try {
        const own = kestrineDevice(list.master);
        if (input.keep_master !== true && own) {
          for (const d of objs(list.master.devices)) {
            if (num(d.index) >= num(own.index)) break;
            if (d.active === false || MEASURING.test(`${str(d.name)} ${str(d.class_name)}`)) continue;
            bypassed.push(d);
            await call("set_device_enabled", { track_index: -1, device_index: num(d.index), enabled: false });
          }
        }
        start = await startRange(call, input);
        await wait(1500);
        // The highest level each part reaches; undefined when Live did not report it.
        const highest = new Map<Obj, number | undefined>(parts.map((p) => [p, undefined]));
        for (let i = 0; i < 8; i++) {
          if (i > 0) await wait(150);
          const reply = await call("get_all_meters", {});
          const r = isObj(reply) ? reply : {};
          for (const p of parts) {
            const rows = p.kind === "return" ? r.returns : r.tracks;
            if (!Array.isArray(rows)) continue;
            const level = objs(rows).find((x) => num(x.index, -1) === num(p.index))?.level;
            if (!given(level)) continue;
            highest.set(p, Math.max(highest.get(p) ?? 0, level));
          }
        }
        const playing = parts.filter((p) => p.muted !== true && (highest.get(p) ?? 0) > 0.01);
        const notPlaying = parts.filter((p) => !playing.includes(p) && (p.muted === true || highest.get(p) !== undefined));
        const notMeasured = parts.filter((p) => !playing.includes(p) && !notPlaying.includes(p));

        const capture = async (name: string) =>
          sourceFromSnapshot((await captureViaRequest(deps, { target: bus, name, seconds }, info, false, signal)).snapshot);
        const full = await capture("Veltrane contribution: full");
        const withouts: { part: string; bus: MixSource }[] = [];
        for (const p of playing) {
          const name = str(p.name);
          muted.push(p);
          await call("set_track_mute", { ...refOf(p), mute: true });
          await wait(400);
          withouts.push({ part: name, bus: await capture(`Veltrane contribution: without ${name}`) });
          await call("set_track_mute", { ...refOf(p), mute: false });
          muted.splice(muted.indexOf(p), 1);
        }
        const again = await capture("Veltrane contribution: full again");

        const fullBands = bandLevels(full);
        const againBands = bandLevels(again);
        const spread = Object.fromEntries(BANDS.map((b) => [b.name, fullBands[b.name] > -100 ? Math.abs(fullBands[b.name] - againBands[b.name]) : 0])) as Record<BandName, number>;
        const verdicts = contributionVerdicts(full, withouts, spread);
        const largest = Math.max(0, ...Object.values(spread));
        const lowMid = verdicts.filter((v) => v.regions["low-mid"] >= 1.5).sort((a, b) => b.regions["low-mid"] - a.regions["low-mid"]);
        const out: Obj = { bus, seconds };
        if (bypassed.length) out.master_bypassed_while_measuring = bypassed.map((d) => str(d.name));
        out.repeat_spread_db = round(largest);
        if (largest > 1.5)
          out.warning =
            "Two identical passes differ by more than 1.5 dB in some band: the section changes within a capture (give seconds a whole number of phrases, or loop-brace one) and small contributions there are not reported.";
        const cancelling = verdicts.filter((v) => v.cancels.length > 0);
        if (cancelling.length) out.cancelling = cancelling.map((v) => v.verdict);
        out.low_mids = lowMid.length
          ? `Most low-mid (150-400 Hz) weight: ${lowMid.map((v) => `${v.part} +${fixed(v.regions["low-mid"])} dB`).join(", ")}.`
          : "No part adds 1.5 dB or more to the low-mids.";
        out.parts = verdicts;
        if (notPlaying.length) out.not_playing = notPlaying.map((p) => str(p.name));
        if (notMeasured.length) {
          out.not_measured = notMeasured.map((p) => str(p.name));
          out.not_measured_note = "Live did not report these parts' levels, so whether they play here is unknown; they were not muted or captured.";
        }
        return out;
      } finally {
        for (const p of muted) await call("set_track_mute", { ...refOf(p), mute: false }).catch(() => undefined);
        for (const d of bypassed) await call("set_device_enabled", { track_index: -1, device_index: num(d.index), enabled: true }).catch(() => undefined);
        if (start) await endRange(call, start);
      }
    },
  };
}
