// The Depth card's writes in Live when a step fails half way, against the real Remote Script in
// the fake Live: whatever the card loaded or switched off is taken back, or the sentence says
// what stays where.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { normaliseEqAudit } from "../../bridge/liveRecords";
import { FakeLive } from "../../../test/liveHarness";
import type { Obj } from "../../assistant/tools/live";
import { eqAuditOf } from "./depthLogic";
import { AddEqError, addEq, bypassTarget, switchOff, type Command } from "./liveOps";

const RETURN = "Hallé 残響 🎛️";
const TRACK = "Vocal «ליד» 声";

let live: FakeLive;
let command: Command;

beforeEach(async () => {
  live = new FakeLive("studio");
  command = async (type, params = {}) => {
    const reply = await live.native(type, params as Obj);
    return { ok: reply?.ok === true, rttMs: 0, error: reply?.error ?? "", result: reply?.result ?? null };
  };
  expect((await command("set_track_name", { return_index: 0, name: RETURN })).ok).toBe(true);
  expect((await command("set_track_name", { track_index: 5, name: TRACK })).ok).toBe(true);
});

afterEach(async () => {
  await live.close();
});

const chainOf = async (kind: "returns" | "tracks", index: number) =>
  ((await live.state())[kind] as { devices: { name: string; parameters: [string, number][] }[] }[])[index].devices;

describe("Add EQ that fails half way", () => {
  const removed = `The EQ Eight it loaded was taken out again, so ${RETURN} is as it was.`;
  const disabledGain = { template: "EQ Eight", parameter: "2 Gain A", set: { enabled: false } };
  // lastWrite: the last parameter written before the failure, or none.
  const cases: { name: string; edits: Obj[]; message: string; left: boolean; lastWrite: string | null }[] = [
    {
      name: "the load",
      edits: [{ drop_command: "load_device" }],
      message: `Live did not load an EQ Eight on ${RETURN}.`,
      left: false,
      lastWrite: null,
    },
    {
      name: "reading the new EQ",
      edits: [{ template: "EQ Eight", set: { parameters: [] } }],
      message: `Could not read the new EQ Eight. ${removed}`,
      left: false,
      lastWrite: null,
    },
    {
      name: "a parameter it lacks",
      edits: [{ template: "EQ Eight", drop_parameter: "8 Frequency A" }],
      message: `This EQ Eight has no parameter called 8 Frequency A. ${removed}`,
      left: false,
      lastWrite: null,
    },
    {
      name: "a write Live refuses",
      edits: [disabledGain],
      message: `Live did not set 2 Gain A on the new EQ Eight on ${RETURN} (Parameter is disabled: 2 Gain A). ${removed}`,
      left: false,
      lastWrite: "2 Gain A",
    },
    {
      name: "a filter type Live does not keep",
      edits: [{ template: "EQ Eight", parameter: "8 Filter Type A", set: { items: ["Low Cut 48", "Low Cut 12", "Bell"] } }],
      message: `Live did not keep the new EQ Eight's settings on ${RETURN}. ${removed}`,
      left: false,
      lastWrite: "8 Frequency A",
    },
    {
      name: "a write Live refuses, and then the removal",
      edits: [disabledGain, { drop_command: "delete_device" }],
      message:
        `Live did not set 2 Gain A on the new EQ Eight on ${RETURN} (Parameter is disabled: 2 Gain A). ` +
        `The EQ Eight it loaded could not be taken out again (Unknown command: delete_device): it stays on ${RETURN}, device 2 in the chain, half set. Delete it in Live.`,
      left: true,
      lastWrite: "2 Gain A",
    },
  ];

  it.each(cases)("failing at $name", async ({ edits, message, left, lastWrite }) => {
    const before = await chainOf("returns", 0);
    const reverb = eqAuditOf(normaliseEqAudit((await command("get_eq_audit")).result)!).returns[0];
    expect([reverb.name, reverb.hasEq]).toEqual([RETURN, false]);
    await live.edit(...edits);

    const failure = await addEq(command, reverb).then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(AddEqError);
    expect((failure as AddEqError).message).toBe(message);
    expect((failure as AddEqError).leftInLive).toBe(left);

    const after = await chainOf("returns", 0);
    expect(after.map((d) => d.name)).toEqual(left ? [before[0].name, "EQ Eight", ...before.slice(1).map((d) => d.name)] : before.map((d) => d.name));
    if (!left) expect(after).toEqual(before);
    // Nothing is written after the step that failed.
    const writes = live.sent.filter((s) => s.type === "set_device_parameter").map((s) => s.params.parameter);
    expect(writes.at(-1) ?? null).toBe(lastWrite);
  });

  it("takes out nothing when another device sits where the EQ was loaded", async () => {
    const reverb = eqAuditOf(normaliseEqAudit((await command("get_eq_audit")).result)!).returns[0];
    await live.edit({ template: "EQ Eight", set: { parameters: [] } });
    // Once the new EQ has been read, its place holds the user's own device.
    let read = false;
    const moved: Command = async (type, params = {}) => {
      if (type === "get_device_parameters" && !read) {
        read = true;
        return command(type, params);
      }
      if (type === "get_device_parameters") {
        const p = params as { return_index: number; device_index: number };
        return command(type, { ...p, device_index: p.device_index + 1 });
      }
      return command(type, params);
    };
    const failure = (await addEq(moved, reverb).catch((e: unknown) => e)) as AddEqError;
    expect(failure.message).toBe(
      `Could not read the new EQ Eight. The chain on ${RETURN} changed meanwhile, so nothing was taken out: the EQ Eight it loaded may still be there, half set. Check ${RETURN} in Live.`,
    );
    expect(failure.leftInLive).toBe(true);
    expect(live.sent.some((s) => s.type === "delete_device")).toBe(false);
  });
});

describe("Bypass my chain when Live switches off only part of it", () => {
  it("switches back on what went off and says so", async () => {
    const before = await chainOf("tracks", 5);
    const target = await bypassTarget(command, TRACK);
    expect(target.devices.map((d) => d.index)).toEqual([0, 1, 2]);
    // The second device cannot be switched: Live stops there, after the first went off.
    await live.edit({ track: TRACK, device: 1, parameter: "Device On", set: { enabled: false } });
    await expect(switchOff(command, target)).rejects.toThrow(
      `Live did not switch the devices off. ${before[0].name} went off on the way and is on again.`,
    );
    expect(await chainOf("tracks", 5)).toEqual(before);
  });

  it("switches off nothing and says only that when Live refuses the whole request", async () => {
    const before = await chainOf("tracks", 5);
    const target = await bypassTarget(command, TRACK);
    await live.edit({ track: TRACK, device: 0, parameter: "Device On", set: { enabled: false } });
    await expect(switchOff(command, target)).rejects.toThrow(/^Live did not switch the devices off\.$/);
    expect(await chainOf("tracks", 5)).toEqual(before);
  });
});
