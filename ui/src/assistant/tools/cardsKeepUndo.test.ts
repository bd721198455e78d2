// Change cards against the real Remote Script in the fake Live when things go wrong: a put-back
// Live does not confirm, an added device whose track moved, and an added device beside an
// existing one of the same name. Whatever the assistant left in Live keeps a card with Undo.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { AssistantTool, ChangeRecord } from "../types";
import { stateAsCardsSay } from "./cardsSay";
import { makeLiveCall, NOT_CONNECTED, type NativeLive, type Obj } from "./live";
import { FakeLive } from "../../../test/liveHarness";
import { liveTools } from "./liveTools";
import { undoCard, WriteRecorder } from "./recorder";

let fake: FakeLive;
let before: Obj;
/** Whether Live answers a command: given its type and how many of that type were sent so far. */
let answers: (type: string, nth: number) => boolean = () => true;
const counts = new Map<string, number>();

const native: NativeLive = async (type, params) => {
  const nth = (counts.get(type) ?? 0) + 1;
  counts.set(type, nth);
  // A Live gone silent: the command never reaches the set and no answer comes.
  if (!answers(type, nth)) return null;
  return fake.native(type, params);
};
const live = makeLiveCall(native);
const recorder = new WriteRecorder(live);
const tools: AssistantTool[] = recorder.guard(liveTools(recorder.call));

beforeAll(() => {
  fake = new FakeLive("tools");
});
afterAll(() => fake.close());
beforeEach(async () => {
  answers = () => true;
  counts.clear();
  before = await fake.state();
  fake.sent.length = 0;
});

async function runTool(name: string, input: Obj): Promise<{ error?: string; cards: ChangeRecord[] }> {
  recorder.start(name);
  try {
    await tools.find((t) => t.name === name)!.run(input);
    return { cards: recorder.finish() };
  } catch (e) {
    return { error: (e as Error).message, cards: recorder.finish() };
  }
}

const writesSent = () => fake.sent.filter((s) => s.type.startsWith("set_") || s.type.endsWith("_device")).length;

describe("a write that fails part way", () => {
  const three = { changes: [{ track: "Kick", volume_db: -9 }, { track: "Snare", volume_db: -9 }, { track: "Vocal", volume_db: -9 }] };
  it.each([
    {
      what: "Live goes silent at the third write: nothing is put back, both earlier moves keep their Undo",
      answers: (type: string, nth: number) => !(type === "set_track_volume" && nth >= 3),
      error: `${NOT_CONNECTED} Live did not confirm putting back Kick Volume -9.0 dB and Snare Volume -9.0 dB, so they keep their Undo on the card.`,
      standing: ["Kick", "Snare"],
    },
    {
      what: "Live misses the put-back of the second move only: the first is put back, the second keeps its Undo",
      answers: (type: string, nth: number) => !(type === "set_track_volume" && (nth === 3 || nth === 4)),
      error: `${NOT_CONNECTED} Live did not confirm putting back Snare Volume -9.0 dB, so it keeps its Undo on the card. The other earlier changes of this call were put back.`,
      standing: ["Snare"],
    },
    {
      what: "Live refuses the third write and confirms every put-back",
      answers: () => true,
      input: { changes: [{ track: "Kick", volume_db: -9 }, { track: "Snare", volume_db: -9 }, { track: "Main", send: "A", send_db: -10 }] },
      error: "Main has no send 0",
      standing: [],
    },
  ])("$what", async (c) => {
    answers = c.answers;
    const r = await runTool("mixer", c.input ?? three);
    expect(r.error).toBe(c.error);
    const standing = r.cards.filter((x) => x.ok);
    expect(standing.map((x) => x.place)).toEqual(c.standing);
    // Cards that stand hold exactly what Live holds; the rest was put back, confirmed.
    answers = () => true;
    expect(await fake.state()).toEqual(stateAsCardsSay(before, standing));
    // The card of the write that failed tells the whole story; the others, that they went back.
    const failedAt = r.cards[r.cards.length - 1];
    expect(failedAt.error).toBe(c.standing.length ? c.error : `${c.error} The earlier changes of this call were put back.`);
    for (const card of r.cards.slice(0, -1).filter((x) => !x.ok)) expect(card.error).toBe("Put back: a later change of the same call failed.");
    for (const card of standing) expect(await undoCard(live, card)).toBe("Put back as it was.");
    expect(await fake.state()).toEqual(before);
  });

  it("an added EQ Eight Live could not remove keeps its card and its Undo", async () => {
    // Kick has no EQ Eight: one is loaded in front of its Kestrine, then Live goes silent.
    answers = () => (counts.get("set_device_parameter") ?? 0) < 2;
    const r = await runTool("eq", { track: "Kick", bands: [{ type: "bell", hz: 300, gain_db: -3 }] });
    expect(r.error).toBe(`${NOT_CONNECTED} Live did not confirm putting back the new EQ Eight on Kick, so it keeps its Undo on the card.`);
    expect(r.cards).toHaveLength(1);
    expect(r.cards[0]).toMatchObject({ ok: true, loaded: { name: "EQ Eight", index: 0, track: "Kick" } });
    answers = () => true;
    const kick = ((await fake.state()).tracks as Obj[])[0];
    expect((kick.devices as Obj[]).map((d) => d.name)).toEqual(["EQ Eight", "Kestrine Kick"]);
    expect(await undoCard(live, r.cards[0])).toBe("Removed the EQ Eight.");
    expect(await fake.state()).toEqual(before);
  });
});

describe("Undo of an added device checks its track", () => {
  it.each([
    {
      what: "the track was renamed",
      change: () => live("set_track_name", { track_index: 0, name: "Kick ✦ 2" }),
      restore: () => live("set_track_name", { track_index: 0, name: "Kick" }),
    },
    {
      what: "another track with an EQ Eight in the same place took its position",
      change: () => fake.edit({ swap_tracks: [0, 4] }),
      restore: () => fake.edit({ swap_tracks: [0, 4] }),
    },
  ])("refuses with a sentence and no write when $what", async ({ change, restore }) => {
    const kickEq = await runTool("eq", { track: "Kick", bands: [{ type: "high_pass", hz: 40 }] });
    const synthEq = await runTool("load_effect", { track: "Bass Synth", name: "EQ Eight", before: "Wavetable" });
    expect([kickEq.cards[0].loaded?.index, synthEq.cards[0].loaded?.index]).toEqual([0, 0]);
    await change();
    const changed = await fake.state();
    fake.sent.length = 0;
    await expect(undoCard(live, kickEq.cards[0])).rejects.toThrow("Kick · EQ Eight: the track Kick has moved or been renamed since; undo it in Live instead.");
    expect(writesSent()).toBe(0);
    expect(await fake.state()).toEqual(changed);
    await restore();
    expect(await undoCard(live, synthEq.cards[0])).toBe("Removed the EQ Eight.");
    expect(await undoCard(live, kickEq.cards[0])).toBe("Removed the EQ Eight.");
    expect(await fake.state()).toEqual(before);
  });
});

describe("one call that changes an existing device and adds one of the same name", () => {
  it("makes two cards, and their Undo puts back both", async () => {
    // What a tool does that sets a band on Bass's EQ Eight and then, finding no band free, adds another.
    recorder.start("mix_fix");
    await recorder.call("set_device_parameter", { track_index: 3, device_index: 1, parameter: "6 Gain A", target_display: -4 });
    const loaded = (await recorder.call("load_device", { track_index: 3, name: "EQ Eight" })) as Obj;
    await recorder.call("set_device_parameter", { track_index: 3, device_index: loaded.device_index as number, parameter: "2 Gain A", target_display: -2 });
    const cards = recorder.finish();
    expect(cards.map((c) => [c.place, c.loaded !== undefined, c.changes.map((x) => x.label)])).toEqual([
      ["Bass · EQ Eight", false, ["6 Gain"]],
      ["Bass · EQ Eight", true, ["2 Gain"]],
    ]);
    expect(await undoCard(live, cards[1])).toBe("Removed the EQ Eight.");
    expect(await undoCard(live, cards[0])).toBe("Put back as it was.");
    expect(await fake.state()).toEqual(before);
  });
});
