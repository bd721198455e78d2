// The mix tool "try_move"; what it does for the model is its description below.
import { mixPicture, pictureChange, round } from "../../../mix";
import type { AssistantTool } from "../../types";
import { objs } from "../live";
import { applyMoves, MOVE_SCHEMA, clamp, playRange, runSteps, waiter } from "../measure";
import { given, texts, schema, RANGE, NAMES, type MixToolContext } from "./context";

export function tryMoveTool(ctx: MixToolContext): AssistantTool {
  const { deps, call, busArg, section } = ctx;
  return {
    name: "try_move",
    description:
      "Make a move and hear what it did: read, move, read again; the loudness-matched difference. The move is put back unless keep is true (a kept move gets a change card with Undo).",
    input_schema: schema({
      moves: { type: "array", items: MOVE_SCHEMA },
      keep: { type: "boolean" },
      heroes: NAMES,
      bus: { type: "string" },
      ...RANGE,
    }, ["moves"]),
    async run(input, context) {
      const signal = context?.signal;
      const moves = objs(input.moves);
      if (!moves.length) throw new Error("moves is a list of at least one move");
      const heroes = texts(input.heroes);
      const first = await playRange(deps, input, signal);
      const before = mixPicture(first.readings, busArg(input), heroes);
      const { replies, undo } = await applyMoves(call, moves);
      let after;
      try {
        if (input.range !== "loop" && !given(input.play_from_bar)) await waiter(deps, signal)(clamp(given(input.listen_seconds) ? input.listen_seconds : 4, 3, 20) * 1000);
        after = mixPicture((await playRange(deps, input, signal)).readings, busArg(input), heroes);
      } catch (e) {
        await runSteps(call, undo);
        throw e;
      }
      const kept = input.keep === true;
      if (!kept) await runSteps(call, undo);
      return {
        ...section(first.section),
        moves: replies,
        kept,
        change: pictureChange(before, after),
        before: { issues: before.issues.length, bus: before.bus ? { lufs_short: round(before.bus.lufs_short), true_peak: round(before.bus.true_peak) } : null },
      };
    },
  };
}
