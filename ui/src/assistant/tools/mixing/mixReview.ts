// The mix tool "mix_review"; what it does for the model is its description below.
import { corridorReview, mixCheck, sourceFromReadings } from "../../../mix";
import type { AssistantTool } from "../../types";
import { instanceName, pickBus, playRange, referenceSnapshots } from "../measure";
import { texts, schema, RANGE, NAMES, type MixToolContext } from "./context";

export function mixReviewTool(ctx: MixToolContext): AssistantTool {
  const { deps, busArg, section } = ctx;
  return {
    name: "mix_review",
    description: "The bus against the stored references: closest first and the corridor they span; read-only.",
    input_schema: schema({ references: NAMES, bus: { type: "string" }, ...RANGE }),
    async run(input, context) {
      const references = await referenceSnapshots(deps, texts(input.references));
      const played = await playRange(deps, input, context?.signal);
      const bus = instanceName(pickBus(played.readings, busArg(input)));
      const sources = played.readings.map((r) => sourceFromReadings(r, bus));
      const mix = sources.find((s) => s.bus)!;
      return {
        mix: bus,
        ...section(played.section),
        ...corridorReview(mix, references.map((r) => r.source)),
        also: mixCheck(sources).issues.slice(0, 6),
      };
    },
  };
}
