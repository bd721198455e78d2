// The assistant's listening tools that measure by changing something: what each part brings, where
// there is room, whether the duckers duck, the song section by section, a move heard before and
// after, collisions fixed one EQ cut at a time, the mix against references, and keys and
// snapshots. What a tool changes only to measure, it puts back before it returns.
import type { AssistantTool } from "../types";
import type { ListeningDeps } from "./listeningDeps";
import { mixToolContext } from "./mixing/context";
import { duckCheckTool } from "./mixing/duckCheck";
import { findSpaceTool } from "./mixing/findSpace";
import { kestrineKeyTool } from "./mixing/kestrineKey";
import { kestrineSnapshotsTool } from "./mixing/kestrineSnapshots";
import { mixContributionTool } from "./mixing/mixContribution";
import { mixFixTool } from "./mixing/mixFix";
import { mixReviewTool } from "./mixing/mixReview";
import { mixTargetTool } from "./mixing/mixTarget";
import { songPassTool } from "./mixing/songPass";
import { tryMoveTool } from "./mixing/tryMove";

/** The mix tools, one module each, in the order the model is shown them. */
export function mixTools(deps: ListeningDeps): AssistantTool[] {
  const ctx = mixToolContext(deps);
  return [
    mixContributionTool(ctx),
    findSpaceTool(ctx),
    duckCheckTool(ctx),
    songPassTool(ctx),
    tryMoveTool(ctx),
    mixFixTool(ctx),
    mixReviewTool(ctx),
    mixTargetTool(ctx),
    kestrineKeyTool(ctx),
    kestrineSnapshotsTool(ctx),
  ];
}
