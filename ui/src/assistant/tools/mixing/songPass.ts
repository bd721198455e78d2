// The mix tool "song_pass"; what it does for the model is its description below.
import { bandLevels, liveReadings, sectionJudgement, sourceFromReadings, type SongRow } from "../../../mix";
import type { AssistantTool } from "../../types";
import { readLocators, songSections, type Section } from "../listening";
import { beatSeconds, beatsPerBar, isObj, num, objs, str } from "../live";
import { clamp, instanceName, pickBus, sessionOf, waiter } from "../measure";
import { given, lower, schema, bandPowerDb, meters, lufsOf, type MixToolContext } from "./context";

export function songPassTool(ctx: MixToolContext): AssistantTool {
  const { deps, call, files, readings, busArg } = ctx;
  return {
    name: "song_pass",
    description: "Play the song (or a bar range) once, read the bus every second, judge it section by section.",
    input_schema: schema({
      sections: { type: "array", items: { type: "object", properties: { name: { type: "string" }, from_bar: { type: "number" }, to_bar: { type: "number" } } } },
      from_bar: { type: "number" },
      to_bar: { type: "number" },
      bus: { type: "string" },
      bars_per_block: { type: "number" },
      max_minutes: { type: "number" },
    }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const now = deps.now ?? Date.now;
      const bus = instanceName(pickBus(await readings(), busArg(input)));
      const info = await sessionOf(call);
      const q = beatsPerBar(info);
      const songBars = Math.max(1, Math.ceil(num(info.song_length) / q));
      const from = given(input.from_bar) ? Math.max(1, Math.trunc(input.from_bar)) : 1;
      const to = given(input.to_bar) ? Math.trunc(input.to_bar) : Infinity;
      let sections: Section[];
      if (Array.isArray(input.sections) && input.sections.length) {
        sections = objs(input.sections).map((s, i) => ({ name: str(s.name) || `section ${i + 1}`, from_bar: Math.trunc(num(s.from_bar, 1)), to_bar: Math.trunc(num(s.to_bar, 1)) }));
        sections = sections
          .map((s) => ({ ...s, from_bar: Math.max(s.from_bar, from), to_bar: Math.min(s.to_bar, to) }))
          .filter((s) => s.to_bar >= s.from_bar);
      } else sections = songSections(await readLocators(call), q, from, Math.min(to, songBars));
      if (!sections.length) throw new Error("No sections to play: give sections or from_bar and to_bar, or set locators in Live.");
      const first = Math.min(...sections.map((s) => s.from_bar));
      const last = Math.max(...sections.map((s) => s.to_bar));
      const tempo = num(info.tempo) > 0 ? num(info.tempo) : 120;
      const lengthS = beatSeconds((last - first + 1) * q, tempo);
      const limit = clamp(given(input.max_minutes) ? input.max_minutes : 8, 1, 20);
      if (lengthS > limit * 60)
        throw new Error(
          `Bars ${first}-${last} take ${Math.round(lengthS / 60)} min at ${tempo} BPM, over max_minutes (${limit}): pass a shorter range or raise max_minutes.`,
        );

      const rows: SongRow[] = [];
      try {
        await call("set_song", { back_to_arranger: false }).catch(() => undefined);
        await call("set_loop", { on: false }).catch(() => undefined);
        await call("play_from", { beats: (first - 1) * q });
        const began = now();
        await wait(1200);
        const seen = new Set<unknown>();
        while (now() - began < (lengthS + 15) * 1000) {
          const list = await liveReadings(files, deps.now);
          const r = list.find((x) => lower(instanceName(x)) === bus.toLowerCase());
          if (r && !seen.has(r.updated)) {
            seen.add(r.updated);
            const transport = isObj(r.transport) ? r.transport : {};
            const bar = num(transport.bar);
            if (transport.playing !== true || bar > last) break;
            const source = sourceFromReadings(r, bus);
            const lufs = lufsOf(r);
            const others: Record<string, number> = {};
            for (const x of list) if (x !== r) others[instanceName(x)] = bandPowerDb(x);
            rows.push({
              bar,
              lufsMomentary: num(lufs.momentary, -140),
              lufsShort: num(lufs.short, -140),
              crestDb: num(meters(r).crestDb),
              correlation: num(meters(r).correlation, 1),
              bands: bandLevels(source),
              parts: others,
            });
          }
          await wait(400);
        }
      } finally {
        await call("stop_playback", {}).catch(() => undefined);
        if (info.loop === true) await call("set_loop", { on: true }).catch(() => undefined);
      }
      if (!rows.length) throw new Error("Kestrine on the bus read nothing while the song played (is Live's arrangement playing through it?).");
      const perBlock = given(input.bars_per_block) ? input.bars_per_block : 4;
      return {
        bus,
        bars: `${first}-${last}`,
        readings: rows.length,
        ...sectionJudgement(rows, sections.map((s) => ({ name: s.name, from: s.from_bar, to: s.to_bar })), perBlock),
      };
    },
  };
}
