// The mix tool "mix_fix"; what it does for the model is its description below.
import { BANDS, mixCheck, mixPicture, pictureChange, round, sourcesWithFaders } from "../../../mix";
import type { AssistantTool } from "../../types";
import { num, str, trackList, type Obj } from "../live";
import { clamp, freeEqBand, playRange, qParameter, runSteps, waiter } from "../measure";
import { given, texts, lower, schema, RANGE, NAMES, type MixToolContext } from "./context";

export function mixFixTool(ctx: MixToolContext): AssistantTool {
  const { deps, call, readingCall, busArg, section } = ctx;
  return {
    name: "mix_fix",
    description:
      "Fix the worst mirror_eq collisions one at a time, each EQ cut kept only when the readings confirm it (a kept cut gets a change card with Undo); other fixes as proposals.",
    input_schema: schema({ max_moves: { type: "number" }, cut_db: { type: "number" }, heroes: NAMES, bus: { type: "string" }, ...RANGE, dry_run: { type: "boolean" } }),
    async run(input, context) {
      const signal = context?.signal;
      const wait = waiter(deps, signal);
      const cut = clamp(given(input.cut_db) ? input.cut_db : -2, -4, -0.5);
      const maxMoves = clamp(Math.round(given(input.max_moves) ? input.max_moves : 3), 1, 8);
      const settle = input.range === "loop" || given(input.play_from_bar) ? 0 : clamp(given(input.listen_seconds) ? input.listen_seconds : 4, 3, 20) * 1000;
      const heroes = texts(input.heroes);
      const heroSet = new Set(heroes.map((h) => h.toLowerCase()));
      const read = async () => {
        const played = await playRange(deps, input, signal);
        const sources = await sourcesWithFaders(readingCall, played.readings, busArg(input));
        return { section: played.section, sources, check: mixCheck(sources, { heroes }), picture: mixPicture(played.readings, busArg(input), heroes) };
      };
      let base = await read();
      const list = trackList(await call("get_tracks", {}));
      const kept: Obj[] = [];
      const reverted: Obj[] = [];
      const proposals: Obj[] = [];
      const skipped: string[] = [];
      const collisionsToFix = base.check.collisions.filter((c) => c.who.length >= 2);
      const numberless = (t: string) => t.replace(/\d+(?:\.\d+)?/g, "#");
      let made = 0;
      for (const col of collisionsToFix) {
        if (made >= maxMoves) break;
        const shortOf = (name: string) => base.sources.find((s) => s.name === name)?.lufs?.short ?? -70;
        const lead = col.who.find((w) => heroSet.has(w.toLowerCase())) ?? col.who.reduce((a, b) => (shortOf(b) > shortOf(a) ? b : a));
        const other = col.who.find((w) => w !== lead)!;
        const clash = `${col.who.join(" and ")} ${col.from}-${col.to}`;
        if (col.fix !== "mirror_eq") {
          proposals.push({
            clash,
            fix: col.fix ?? "general",
            advice: col.advice,
            ...(col.fix === "duck" ? { next: "duck_check first (the group may already duck); then the sidechain tool, keyed from the short part" } : {}),
          });
          continue;
        }
        const named = list.tracks.filter((t) => lower(t.name) === other.toLowerCase());
        if (named.length !== 1) {
          skipped.push(`${other}: ${named.length > 1 ? "two tracks have this name, so this Kestrine cannot be matched to one of them" : "no track has this Kestrine' name"}`);
          continue;
        }
        const lo = col.lo_hz || 200;
        const hi = Math.max(lo * 1.26, col.hi_hz || 2 * lo);
        const centre = Math.round(Math.sqrt(lo * hi));
        const ratio = hi / lo;
        const q = round(clamp(Math.sqrt(ratio) / (ratio - 1), 0.7, 4), 1);
        const plan = { clash, track: str(named[0].name), cut: `bell ${centre} Hz ${cut} dB Q ${q}`, why: `${lead} leads there, so ${other} gives way` };
        if (input.dry_run === true) {
          proposals.push({ ...plan, fix: "mirror_eq" });
          continue;
        }
        made++;
        const band = await freeEqBand(call, num(named[0].index));
        const n = band.band;
        let after: typeof base;
        try {
          const set = (parameter: string, v: Obj) => call("set_device_parameter", { ...band.ref, device_index: band.device, parameter, ...v });
          await set(`${n} Filter Type A`, { value: 3 });
          await set(`${n} Frequency A`, { target_display: centre });
          await set(await qParameter(call, band.ref, band.device, n), { target_display: q });
          // EQ Eight's gain raw value is not in dB: it is written by what Live shows.
          await set(`${n} Gain A`, { target_display: cut });
          await set(`${n} Filter On A`, { value: 1 });
          if (settle) await wait(settle);
          after = await read();
        } catch (e) {
          await runSteps(call, band.undo);
          throw e;
        }
        const change = pictureChange(base.picture, after.picture);
        const was = new Set(base.picture.issues.map(numberless));
        const fresh = after.picture.issues.filter((i) => !was.has(numberless(i)));
        const realNew = fresh.filter((i) => !i.includes(other) && !/cancel/i.test(i));
        const readDifferently = fresh.filter((i) => !realNew.includes(i));
        const sameParts = [...col.who].sort().join("\n");
        const same = after.check.collisions.find((c) => [...c.who].sort().join("\n") === sameParts && c.lo_hz <= col.hi_hz && c.hi_hz >= col.lo_hz);
        const shrank = !same || same.severity <= 0.8 * col.severity;
        const elsewhere: Record<string, number> = {};
        for (const b of BANDS) {
          const v = change.bus?.bands_matched_db[b.name];
          if (v === undefined || Math.abs(v) < 1) continue;
          if (b.hi <= lo / 1.41 || b.lo >= hi * 1.41) elsewhere[b.name] = v;
        }
        const report: Obj = { ...plan, clash_after: same ? `severity ${col.severity} -> ${same.severity}` : "gone" };
        if (realNew.length) report.issues_new = realNew;
        if (readDifferently.length) report.read_differently = readDifferently;
        if (Object.keys(elsewhere).length) report.elsewhere_db = elsewhere;
        if (shrank && !realNew.length && !Object.keys(elsewhere).length) {
          kept.push({ ...report, eq: `device ${band.device}, band ${n}` });
          base = after;
        } else {
          await runSteps(call, band.undo);
          reverted.push({ ...report, reason: !shrank ? "the clash did not shrink" : realNew.length ? "it made a new issue" : "it changed the tone away from the clash" });
          if (settle) await wait(settle);
          base = await read();
        }
      }
      const out: Obj = { ...section(base.section), kept, reverted, proposals };
      if (skipped.length) out.skipped = skipped;
      out.issues_now = base.check.issues;
      if (!collisionsToFix.length) out.note = "Kestrine hears no collisions between the parts: nothing to fix.";
      return out;
    },
  };
}
