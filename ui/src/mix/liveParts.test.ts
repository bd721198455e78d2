// Against running instances: the mix engine reads their readings through the real kestrineFiles
// (a helper program makes each call) and lists every instance as a part. Runs only when the
// end-to-end test that starts the instances names the helper and their product folder.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import type { FilesApi } from "../bridge/files";
import { collisions, mixCheck } from "./judge";
import { liveReadings } from "./readings";
import { sourceFromReadings } from "./sources";

const helper = process.env.KESTRINE_FILES_CALL ?? "";
const product = process.env.KESTRINE_PRODUCT_FOLDER ?? "";

function nativeCall(request: Record<string, unknown>): Record<string, unknown> {
  const reply = JSON.parse(execFileSync(helper, [product, JSON.stringify(request)], { encoding: "utf8" }));
  if (reply.ok !== true) throw new Error(reply.error ?? "Kestrine's files could not be reached.");
  return reply;
}

const native: FilesApi = {
  list: async (folder) => nativeCall({ action: "list", folder }).files as string[],
  read: async (folder, file) => (nativeCall({ action: "read", folder, file }).text as string | null) ?? null,
  write: async (folder, file, text) => void nativeCall({ action: "write", folder, file, text }),
  remove: async (folder, file) => void nativeCall({ action: "remove", folder, file }),
};

describe.skipIf(!helper || !product)("mix engine against running instances", () => {
  it("lists every publishing instance as a sounding part", async () => {
    const readings = await liveReadings(native);
    const sources = readings.map((r) => sourceFromReadings(r));
    const check = mixCheck(sources);
    expect(check.tracks.map((t) => [t.name, t.silent]).sort()).toEqual([
      ["Bass", false],
      ["Kick", false],
    ]);
    expect(check.bus).toBeUndefined();
    // Both play the same scene in the centre: they collide.
    expect(collisions(sources).some((c) => c.who.join() === "Bass,Kick" && c.position === "centre")).toBe(true);
  });
});
