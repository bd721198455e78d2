// The mix tool "kestrine_snapshots"; what it does for the model is its description below.
import { findSnapshot, liveReadings, partReading, round, snapshotFiles, sourceFromReadings, sourceFromSnapshot, tonalCompare } from "../../../mix";
import type { AssistantTool } from "../../types";
import { str } from "../live";
import { instanceName } from "../measure";
import { given, lower, schema, type MixToolContext } from "./context";

export function kestrineSnapshotsTool(ctx: MixToolContext): AssistantTool {
  const { deps, files } = ctx;
  return {
    name: "kestrine_snapshots",
    description: "The stored snapshots: list them, one's reading, or the tonal difference between two (or an instance and a snapshot).",
    input_schema: schema({ name: { type: "string" }, compare_to: { type: "string" } }),
    async run(input) {
      const name = str(input.name).trim();
      if (!name) {
        return (await snapshotFiles(files)).map((s) => ({
          name: s.name,
          created: s.created,
          source: s.source,
          lufsI: given(s.lufsI) ? round(s.lufsI) : null,
          lufsS: given(s.lufsS) ? round(s.lufsS) : null,
          correlation: given(s.correlation) ? round(s.correlation, 2) : null,
        }));
      }
      const snapshot = await findSnapshot(name, files);
      const reference = sourceFromSnapshot(snapshot);
      const other = str(input.compare_to).trim();
      if (!other) {
        return {
          name: snapshot.name,
          source: snapshot.source,
          lufs: given(snapshot.lufsI) ? round(snapshot.lufsI) : null,
          truePeakDb: given(reference.truePeakDb) ? round(reference.truePeakDb) : null,
          reading: partReading(reference),
        };
      }
      const live = (await liveReadings(files, deps.now)).find((r) => lower(instanceName(r)) === other.toLowerCase());
      const mine = live ? sourceFromReadings(live) : sourceFromSnapshot(await findSnapshot(other, files));
      return { mine: mine.name, reference: reference.name, ...tonalCompare(mine, reference) };
    },
  };
}
