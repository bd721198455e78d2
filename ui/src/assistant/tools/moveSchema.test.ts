// The schema try_move gives the model for its moves names the keys a move is read by: each key
// it describes changes what the move writes, so no described key is ignored and none is misspelt.
import { describe, expect, it } from "vitest";
import type { LiveCall, Obj } from "./live";
import { applyMoves, MOVE_SCHEMA } from "./measure";

const devices = [{ index: 0, name: "Compressor", active: true }];
const tracks = [
  { index: 0, kind: "track", name: "Kick", volume: 0.85, pan: 0, muted: false, devices },
  { index: 1, kind: "track", name: "Chœur 合唱", volume: 0.7, pan: 0, muted: false, devices },
];
const returns = [
  { index: 0, kind: "return", name: "A-Reverb", volume: 0.85, pan: 0, muted: false, devices },
  { index: 1, kind: "return", name: "B-Delay 🎚️", volume: 0.85, pan: 0, muted: false, devices },
];
const master = { index: -1, kind: "master", name: "Main", volume: 0.85, pan: 0, devices };

/** The writes a list of moves makes, against a set that answers every read. */
async function writesOf(moves: Obj[]): Promise<string> {
  const sent: unknown[] = [];
  const call: LiveCall = async (type, params = {}) => {
    if (type === "get_tracks" || type === "get_routing") return { tracks, returns, master };
    if (type === "get_device_parameters") return { parameters: [{ name: "Threshold", value: -20 }] };
    sent.push([type, params]);
    return {};
  };
  try {
    await applyMoves(call, moves);
  } catch (e) {
    sent.push((e as Error).message);
  }
  return JSON.stringify(sent);
}

const full: Obj = {
  volume_db: -4,
  pan: 0.25,
  mute: true,
  send_index: 1,
  send_db: -18,
  device_index: 0,
  chain_path: [0, 1],
  device_on: false,
  parameter: "Threshold",
  value: -24,
  target_display: -30,
};
const targets: Obj = { track_name: "Chœur 合唱", track_index: 1, return_name: "B-Delay 🎚️", return_index: 1 };

describe("try_move's move schema", () => {
  const keys = Object.keys(MOVE_SCHEMA.properties);

  it("describes every target and every change a move is read by", () => {
    expect(keys.sort()).toEqual([...Object.keys(full), ...Object.keys(targets)].sort());
  });

  it.each(Object.keys(targets))("the target key %s addresses its own track", async (key) => {
    const alone = await writesOf([{ [key]: targets[key], volume_db: -4 }]);
    expect(alone).not.toBe(await writesOf([{ volume_db: -4 }]));
    expect(alone).not.toMatch(/No move given/);
  });

  it.each(Object.keys(full))("the change key %s changes what the move writes", async (key) => {
    // target_display counts where value is not given.
    const base = { ...full };
    if (key === "target_display") delete base.value;
    const without = { ...base };
    delete without[key];
    expect(await writesOf([{ track_name: "Chœur 合唱", ...base }])).not.toBe(await writesOf([{ track_name: "Chœur 合唱", ...without }]));
  });
});
