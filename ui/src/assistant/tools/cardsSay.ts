// For tests: the fake Live's state as a list of change cards says Live holds it.
import type { ChangeRecord } from "../types";
import type { Obj } from "./live";

/** The state before, with each row's value after its write; added devices are not drawn here. */
export function stateAsCardsSay(before: Obj, cards: ChangeRecord[]): Obj {
  const state = structuredClone(before) as { tracks: Obj[]; returns: Obj[]; master: Obj };
  for (const row of cards.flatMap((c) => c.changes)) {
    if (row.undo?.type === "noop") continue;
    const check = row.check as Obj;
    const ref = check.ref as Obj;
    const track = typeof ref.return_index === "number" ? state.returns[ref.return_index] : ref.track_index === -1 ? state.master : state.tracks[ref.track_index as number];
    if (check.type === "volume") track.volume = row.after;
    else if (check.type === "mute") track.mute = row.after;
    else if (check.type === "param") {
      const device = (track.devices as Obj[])[check.device_index as number];
      (device.parameters as [string, unknown][]).find((p) => p[0] === check.param)![1] = row.after;
    } else throw new Error(`no case for ${String(check.type)}`);
  }
  return state;
}
