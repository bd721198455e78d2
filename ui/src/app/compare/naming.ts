// Naming this instance, and what the page says when the name it asked for did not land: the
// editor may not answer, or may make the name unique among the instances.
import type { PeersState } from "../../bridge/frames";
import { nameInstance } from "../../bridge/native";
import { peersStateStore } from "../../bridge/stores";

export interface Renamed {
  /** The instance carries the name asked for. */
  landed: boolean;
  /** The name the instance really has now ("" while nobody knows it). */
  name: string;
  /** Why the name asked for did not land, as a sentence; "" when it did. */
  why: string;
}

/** Reads the editor's answer to a rename from `before` to `wanted`. */
export function renameOutcome(wanted: string, before: string, state: PeersState | null, error: string | null): Renamed {
  if (!state) return { landed: false, name: before, why: `The name stays "${before}". ${error ?? "The plug-in did not answer."}` };
  const name = state.self.name;
  if (name === wanted) return { landed: true, name, why: "" };
  if (name === before) return { landed: false, name, why: `The name stays "${before}": Kestrine did not take "${wanted}".` };
  return { landed: false, name, why: `Another instance is called "${wanted}", so this one is "${name}".` };
}

/** Asks the editor for the name and keeps its answer as the peers state. */
export async function renameInstance(wanted: string): Promise<Renamed> {
  const before = peersStateStore.get()?.self.name ?? "";
  const { state, error } = await nameInstance(wanted);
  if (state) peersStateStore.update(state);
  return renameOutcome(wanted, before, state, error);
}
