// The chat shown in the page preview with ?demo=chat: one whole "Fix my mix" turn.
import type { ChangeRecord, ChatMessage } from "../../assistant/types";

const json = (v: unknown) => JSON.stringify(v, null, 2);

const eqRecord: ChangeRecord = {
  id: "demo-eq",
  place: "Pads · EQ Eight",
  tool: "eq",
  ok: true,
  loaded: { ref: { track_index: 2 }, index: 1, name: "EQ Eight" },
  changes: [
    { label: "2 Filter Type", from: "", to: "Bell", undo: { type: "noop" } },
    { label: "2 Frequency", from: "", to: "250 Hz", undo: { type: "noop" } },
    { label: "2 Gain", from: "", to: "-2.5 dB", undo: { type: "noop" } },
    { label: "2 Q", from: "", to: "1.40", undo: { type: "noop" } },
  ],
};

const faderRecord: ChangeRecord = {
  id: "demo-vocal",
  place: "Vocal",
  tool: "mixer",
  ok: true,
  changes: [{ label: "Volume", from: "-3.0 dB", to: "-4.0 dB", undo: { type: "noop" }, after: 0.72 }],
};

export const DEMO_CONVERSATION: ChatMessage[] = [
  { role: "user", text: "Fix my mix" },
  {
    role: "tool",
    id: "demo-1",
    text: "get_mix",
    detail: "{}",
    status: "done",
    ms: 412,
    result: json({
      tempo: 124,
      playing: true,
      loop_brace: "bars 33-41",
      tracks: [
        { name: "Kick", volume: "-6.0 dB", pan: "C", devices: ["Kestrine"] },
        { name: "Bass", volume: "-8.5 dB", pan: "C", devices: ["Kestrine"] },
        { name: "Pads", volume: "-11.0 dB", pan: "C", devices: ["Kestrine"] },
        { name: "Vocal", volume: "-3.0 dB", pan: "C", devices: ["Kestrine"] },
      ],
    }).slice(0, 600),
  },
  {
    role: "tool",
    id: "demo-2",
    text: "mix_check",
    detail: json({ range: "loop" }),
    status: "done",
    ms: 6240,
    result: json({
      issues: [
        "Pads build up 4.1 dB at 250 Hz over the bus.",
        "Bass and Pads collide at 180-260 Hz (mirror_eq).",
        "Vocal is harsh at 3.2 kHz: 3.4 dB over its neighbours.",
      ],
    }),
  },
  {
    role: "tool",
    id: "demo-3",
    text: "eq",
    detail: json({ track: "Pads", bands: [{ type: "bell", hz: 250, gain_db: -2.5, q: 1.4 }] }),
    status: "done",
    ms: 980,
    result: json({ track: "Pads", eq: "EQ Eight (device 1)", bands: ["band 2: bell 250 Hz -2.5 dB Q 1.40 (was off)"] }),
    writes: [eqRecord],
  },
  {
    role: "tool",
    id: "demo-4",
    text: "mixer",
    detail: json({ changes: [{ track: "Vocal", nudge_db: -1 }] }),
    status: "done",
    ms: 305,
    result: json({ done: ["Vocal volume -3.0 dB → -4.0 dB"] }),
    writes: [faderRecord],
  },
  {
    role: "tool",
    id: "demo-5",
    text: "mix_check",
    detail: json({ range: "loop" }),
    status: "done",
    ms: 6020,
    result: json({ issues: ["Vocal is harsh at 3.2 kHz: 2.1 dB over its neighbours."] }),
  },
  {
    role: "assistant",
    text: [
      "The low-mids were the main problem: the **Pads** piled up 4.1 dB at 250 Hz right under the bass.",
      "",
      "- Pads · EQ Eight: a bell at 250 Hz, -2.5 dB, Q 1.40. The build-up is gone and the bass reads clearly again.",
      "- Vocal: fader from -3.0 dB to -4.0 dB, so it sits in the mix instead of on top of it.",
      "",
      "The vocal is still a little harsh at 3.2 kHz (2.1 dB over its neighbours); that is the attacks, not the level.",
      "",
      "Next: Tame the vocal attacks | Check kick against bass | Compare with Ref mix A",
    ].join("\n"),
    meta: "Claude Opus 5.5 · 28.4s · 41.2k in / 820 out",
  },
];

export const DEMO_LISTENING = ["Main", "Kick", "Bass", "Pads", "Vocal"];
export const DEMO_LIVE = "Connected to Live 12.1 · playing";
