// The mix tool "find_space"; what it does for the model is its description below.
import { fitPart, sourceFromReadings, spaceMap } from "../../../mix";
import type { AssistantTool } from "../../types";
import { str, type Obj } from "../live";
import { playRange } from "../measure";
import { lower, schema, RANGE, type MixToolContext } from "./context";

export function findSpaceTool(ctx: MixToolContext): AssistantTool {
  const { deps, busArg, section } = ctx;
  return {
    name: "find_space",
    description: "Free and crowded cells (thirds 63 Hz-12.5 kHz × left, centre, right); with part, where that part fits.",
    input_schema: schema({ part: { type: "string" }, bus: { type: "string" }, ...RANGE }),
    async run(input, context) {
      const played = await playRange(deps, input, context?.signal);
      const sources = played.readings.map((r) => sourceFromReadings(r, busArg(input)));
      const parts = sources.filter((s) => !s.bus);
      if (parts.length < 2)
        throw new Error(
          `find_space needs Kestrine on the parts, not just the bus (instances: ${sources.map((s) => s.name).join(", ")}). Load Kestrine on the groups and name each after its track.`,
        );
      const out: Obj = { ...section(played.section), parts: parts.filter((s) => s.thirds.some((t) => t.db > -70)).map((s) => s.name), ...spaceMap(sources) };
      const want = lower(input.part).trim();
      if (want) {
        const part = sources.find((s) => s.name.toLowerCase() === want) ?? sources.find((s) => s.name.toLowerCase().includes(want));
        if (!part) throw new Error(`No Kestrine instance called ${str(input.part)} (have: ${sources.map((s) => s.name).join(", ")})`);
        out.fit = fitPart(part, sources);
      }
      return out;
    },
  };
}
