// The 35 parameters bound to JUCE's relays. Each id has one small store, attached to its relay as
// soon as the frontend library has loaded (so the relay's first update is never missed); the hooks
// read those stores. Without a backend the stores hold the shown values locally.
import { useMemo, useSyncExternalStore } from "react";
import { emitToNative, juceLibrary, type ComboRelay, type SliderRelay, type ToggleRelay } from "./backend";
import {
  COMBO_IDS,
  PARAMS,
  SLIDER_IDS,
  TOGGLE_IDS,
  type ComboId,
  type ComboSpec,
  type SliderId,
  type SliderSpec,
  type ToggleId,
} from "./params";
import { clampToRange, positionOf, rangeFrom, relayNormalised, valueAt, type SliderRange } from "./sliderMapping";
import { ObservableStore } from "./store";

interface SliderState {
  value: number;
  range: SliderRange;
}
interface ComboState {
  value: number; // the relay's normalised choice value
  relayChoices: string[];
}

const sliderStores = new Map<SliderId, ObservableStore<SliderState>>();
const toggleStores = new Map<ToggleId, ObservableStore<boolean>>();
const comboStores = new Map<ComboId, ObservableStore<ComboState>>();
const sliderRelays = new Map<SliderId, SliderRelay>();
const toggleRelays = new Map<ToggleId, ToggleRelay>();
const comboRelays = new Map<ComboId, ComboRelay>();

for (const id of SLIDER_IDS) {
  const spec = PARAMS[id] as SliderSpec;
  sliderStores.set(id, new ObservableStore({ value: spec.value, range: { start: spec.start, end: spec.end, skew: 1 } }));
}
for (const id of TOGGLE_IDS) toggleStores.set(id, new ObservableStore(false));
for (const id of COMBO_IDS) comboStores.set(id, new ObservableStore<ComboState>({ value: 0, relayChoices: [] }));

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function attachSlider(id: SliderId, relay: SliderRelay) {
  const spec = PARAMS[id] as SliderSpec;
  const store = sliderStores.get(id)!;
  let rangeKnown = false;
  relay.propertiesChangedEvent.addListener(() => {
    rangeKnown = true;
    store.set({ ...store.get(), range: rangeFrom(relay.properties, spec) });
  });
  relay.valueChangedEvent.addListener(() => {
    const v = relay.getScaledValue();
    if (!finite(v)) return;
    const range = rangeKnown ? rangeFrom(relay.properties, spec) : store.get().range;
    store.set({ range, value: v });
  });
}

function attachToggle(id: ToggleId, relay: ToggleRelay) {
  const store = toggleStores.get(id)!;
  relay.valueChangedEvent.addListener(() => store.set(Boolean(relay.getValue())));
}

function choicesOf(relay: ComboRelay): string[] {
  const c = relay.properties?.choices;
  return Array.isArray(c) ? c.filter((v): v is string => typeof v === "string") : [];
}

function attachCombo(id: ComboId, relay: ComboRelay) {
  const store = comboStores.get(id)!;
  relay.propertiesChangedEvent.addListener(() => store.set({ ...store.get(), relayChoices: choicesOf(relay) }));
  relay.valueChangedEvent.addListener(() => {
    if (finite(relay.value)) store.set({ ...store.get(), value: relay.value });
  });
}

void juceLibrary.then((lib) => {
  if (!lib) return;
  const safely = (fn: () => void) => {
    try {
      fn();
    } catch {
      // A relay the native side does not know: the control keeps its local value.
    }
  };
  for (const id of SLIDER_IDS) safely(() => {
    const relay = lib.getSliderState(id);
    sliderRelays.set(id, relay);
    attachSlider(id, relay);
  });
  for (const id of TOGGLE_IDS) safely(() => {
    const relay = lib.getToggleState(id);
    toggleRelays.set(id, relay);
    attachToggle(id, relay);
  });
  for (const id of COMBO_IDS) safely(() => {
    const relay = lib.getComboBoxState(id);
    comboRelays.set(id, relay);
    attachCombo(id, relay);
  });
});

// ---------------------------------------------------------------------------------------------

export interface SliderParam {
  /** Control position 0..1. */
  norm: number;
  value: number;
  start: number;
  end: number;
  setNorm(position: number): void;
  setValue(value: number): void;
  dragStart(): void;
  dragEnd(): void;
}

export function useSliderParam(id: SliderId): SliderParam {
  const store = sliderStores.get(id)!;
  const state = useSyncExternalStore(store.subscribe, store.get);
  return sliderParam(id, state);
}

// Each store's snapshots are fresh objects, so one object per snapshot keeps a parameter's object
// the same until its state changes, whichever hook read it.
const sliderParams = new WeakMap<SliderState, SliderParam>();
function sliderParam(id: SliderId, state: SliderState): SliderParam {
  let param = sliderParams.get(state);
  if (!param) sliderParams.set(state, (param = sliderApi(id, state)));
  return param;
}

function sliderApi(id: SliderId, state: SliderState): SliderParam {
  const spec = PARAMS[id] as SliderSpec;
  const store = sliderStores.get(id)!;
  const { range } = state;
  const value = clampToRange(state.value, range);
  const dragStart = () => {
    try {
      sliderRelays.get(id)?.sliderDragStarted();
    } catch {
      /* shown value stays */
    }
  };
  const dragEnd = () => {
    try {
      sliderRelays.get(id)?.sliderDragEnded();
    } catch {
      /* shown value stays */
    }
  };
  const setNorm = (position: number) => {
    const current = store.get();
    const v = valueAt(position, current.range, spec.mapping);
    store.set({ ...current, value: v });
    try {
      sliderRelays.get(id)?.setNormalisedValue(relayNormalised(v, current.range));
    } catch {
      /* shown value stays */
    }
  };
  return {
    norm: positionOf(value, range, spec.mapping),
    value,
    start: range.start,
    end: range.end,
    setNorm,
    setValue: (v: number) => {
      dragStart();
      setNorm(positionOf(v, store.get().range, spec.mapping));
      dragEnd();
    },
    dragStart,
    dragEnd,
  };
}

export interface ToggleParam {
  value: boolean;
  setValue(value: boolean): void;
}

export function useToggleParam(id: ToggleId): ToggleParam {
  const store = toggleStores.get(id)!;
  const value = useSyncExternalStore(store.subscribe, store.get);
  return toggleParam(id, value);
}

const toggleParams = new Map<ToggleId, ToggleParam>();
function toggleParam(id: ToggleId, value: boolean): ToggleParam {
  const known = toggleParams.get(id);
  if (known && known.value === value) return known;
  const setValue = known?.setValue ?? ((v: boolean) => {
    toggleStores.get(id)!.set(v);
    try {
      toggleRelays.get(id)?.setValue(v);
    } catch {
      /* shown value stays */
    }
  });
  const param = { value, setValue };
  toggleParams.set(id, param);
  return param;
}

export interface ComboParam {
  index: number;
  choices: string[];
  setIndex(index: number): void;
}

/** The choice count: the relay's list when it has one, else the fallback labels. */
export function comboIndex(value: number, count: number): number {
  if (count <= 1 || !Number.isFinite(value)) return 0;
  return Math.min(count - 1, Math.max(0, Math.round(value * (count - 1))));
}

export function comboValue(index: number, count: number): number {
  if (count <= 1) return 0;
  return Math.min(count - 1, Math.max(0, Math.round(index))) / (count - 1);
}

/** A combo's chosen label now, read outside React (for a check taken at one moment). */
export function currentChoice(id: ComboId): { index: number; label: string } {
  const state = comboStores.get(id)!.get();
  const choices = state.relayChoices.length > 0 ? state.relayChoices : (PARAMS[id] as ComboSpec).choices;
  const index = comboIndex(state.value, choices.length);
  return { index, label: choices[index] ?? "" };
}

/** A toggle's value now, read outside React. */
export function currentToggle(id: ToggleId): boolean {
  return toggleStores.get(id)!.get();
}

export function useComboParam(id: ComboId): ComboParam {
  const store = comboStores.get(id)!;
  const state = useSyncExternalStore(store.subscribe, store.get);
  return comboParam(id, state);
}

const comboParams = new WeakMap<ComboState, ComboParam>();
function comboParam(id: ComboId, state: ComboState): ComboParam {
  const known = comboParams.get(state);
  if (known) return known;
  const store = comboStores.get(id)!;
  const choices = state.relayChoices.length > 0 ? state.relayChoices : (PARAMS[id] as ComboSpec).choices;
  const count = choices.length;
  const param = {
    index: comboIndex(state.value, count),
    choices,
    setIndex: (index: number) => {
      // The frontend library divides by its own (possibly empty) choice list, which would
      // always send the first choice; the value is worked out here from the shown choices.
      const value = comboValue(index, count);
      store.set({ ...store.get(), value });
      const relay = comboRelays.get(id);
      if (relay) {
        relay.value = value;
        emitToNative(relay.identifier, { eventType: "valueChanged", value });
      }
    },
  };
  comboParams.set(state, param);
  return param;
}

/**
 * One subscription to a list of stores. The snapshot is a new array only when one of the values
 * changed, as useSyncExternalStore needs; the list is read once per distinct `ids` array.
 */
function useStoreValues<K, T>(ids: readonly K[], stores: Map<K, ObservableStore<T>>): readonly T[] {
  const source = useMemo(() => {
    const list = ids.map((id) => stores.get(id)!);
    let last: readonly T[] = list.map((s) => s.get());
    return {
      subscribe: (onChange: () => void) => {
        const offs = list.map((s) => s.subscribe(onChange));
        return () => {
          for (const off of offs) off();
        };
      },
      get: () => {
        const now = list.map((s) => s.get());
        if (now.some((v, i) => !Object.is(v, last[i]))) last = now;
        return last;
      },
    };
  }, [ids, stores]);
  return useSyncExternalStore(source.subscribe, source.get);
}

/** Several toggles, in the order of `ids`; pass an array that stays the same between renders. */
export function useToggleParams(ids: readonly ToggleId[]): ToggleParam[] {
  const values = useStoreValues(ids, toggleStores);
  return useMemo(() => ids.map((id, i) => toggleParam(id, values[i])), [ids, values]);
}

function recordOf<K extends string, V>(ids: readonly K[], values: readonly V[]): Record<K, V> {
  const record = {} as Record<K, V>;
  ids.forEach((id, i) => (record[id] = values[i]));
  return record;
}

/** All 35, for the root, which binds every parameter. */
export function useAllParams() {
  const sliderStates = useStoreValues(SLIDER_IDS, sliderStores);
  const toggleValues = useStoreValues(TOGGLE_IDS, toggleStores);
  const comboStates = useStoreValues(COMBO_IDS, comboStores);
  return {
    sliders: recordOf(SLIDER_IDS, SLIDER_IDS.map((id, i) => sliderParam(id, sliderStates[i]))),
    toggles: recordOf(TOGGLE_IDS, TOGGLE_IDS.map((id, i) => toggleParam(id, toggleValues[i]))),
    combos: recordOf(COMBO_IDS, COMBO_IDS.map((id, i) => comboParam(id, comboStates[i]))),
  };
}
export type AllParams = ReturnType<typeof useAllParams>;
