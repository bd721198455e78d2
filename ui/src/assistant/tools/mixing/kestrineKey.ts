// The mix tool "kestrine_key"; what it does for the model is its description below.
import { round } from "../../../mix";
import type { AssistantTool } from "../../types";
import { NO_INSTANCE } from "../listeningDeps";
import { isObj, num } from "../live";
import { instanceName } from "../measure";
import { given, lower, schema, PITCHES, type MixToolContext } from "./context";

export function kestrineKeyTool(ctx: MixToolContext): AssistantTool {
  const { readings } = ctx;
  return {
    name: "kestrine_key",
    description: "The key each instance hears, its fit, runner-up and strongest pitch classes.",
    input_schema: schema({ instance: { type: "string" } }),
    async run(input) {
      const want = lower(input.instance);
      const list = (await readings()).filter((r) => lower(instanceName(r)).includes(want));
      if (!list.length) throw new Error(NO_INSTANCE);
      return list.map((r) => {
        const key = isObj(r.key) ? r.key : null;
        if (!key) return { instance: instanceName(r), version: r.version, note: "This Kestrine publishes no key reading; update to 0.12.0." };
        const chroma = Array.isArray(key.chroma) ? key.chroma.map((v) => num(v)) : [];
        const strongest = chroma
          .map((v, i) => ({ v, i }))
          .sort((a, b) => b.v - a.v)
          .slice(0, 5)
          .map(({ v, i }) => `${PITCHES[i % 12]} ${Math.round(v * 100)}%`);
        const heard = Math.round(num(key.heardSeconds));
        return {
          instance: instanceName(r),
          key: typeof key.name === "string" ? key.name : null,
          runner_up: typeof key.runnerUp === "string" ? key.runnerUp : null,
          fit: given(key.correlation) ? round(key.correlation, 2) : null,
          margin: given(key.margin) ? round(key.margin, 3) : null,
          heard_seconds: heard,
          strongest,
          ...(num(key.heardSeconds) < 8 ? { note: "Less than 8 s heard: let it play longer for a steadier reading." } : {}),
        };
      });
    },
  };
}
