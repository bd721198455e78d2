// The mix tool "mix_target"; what it does for the model is its description below.
import { findSnapshot, referenceTarget, sourceFromReadings, sourceFromSnapshot, targetPlan, type MixSource } from "../../../mix";
import type { AssistantTool } from "../../types";
import { str, type Obj } from "../live";
import { applyTargetMoves, instanceName, pickBus, playRange } from "../measure";
import { given, texts, schema, RANGE, NAMES, type MixToolContext } from "./context";

export function mixTargetTool(ctx: MixToolContext): AssistantTool {
  const { deps, call, files, busArg, section } = ctx;
  return {
    name: "mix_target",
    description: "Small EQ steps toward one reference or the middle of several; apply makes them (each gets a change card with Undo).",
    input_schema: schema({
      reference: { anyOf: [{ type: "string" }, NAMES] },
      apply: { type: "boolean" },
      max_step_db: { type: "number" },
      bus: { type: "string" },
      ...RANGE,
    }, ["reference"]),
    async run(input, context) {
      const names = Array.isArray(input.reference) ? texts(input.reference) : str(input.reference).trim() ? [str(input.reference).trim()] : [];
      if (!names.length) throw new Error("Name the reference snapshot (or a list of them) with reference.");
      const references: MixSource[] = [];
      for (const n of names) references.push(sourceFromSnapshot(await findSnapshot(n, files)));
      const played = await playRange(deps, input, context?.signal);
      const bus = instanceName(pickBus(played.readings, busArg(input)));
      const sources = played.readings.map((r) => sourceFromReadings(r, bus));
      const mix = sources.find((s) => s.bus)!;
      const target = referenceTarget(mix, references);
      const plan = targetPlan(mix, target, sources.filter((s) => !s.bus), given(input.max_step_db) ? input.max_step_db : 2.5);
      const out: Obj = { mix: bus, target: target.name, ...section(played.section), ...plan };
      if (!plan.moves.length) out.next = "Within 1.5 dB of the target in every region.";
      else if (input.apply === true) out.applied = await applyTargetMoves(call, plan.moves);
      else out.next = "Say apply to make these moves, then listen and run mix_target again for the next step.";
      return out;
    },
  };
}
