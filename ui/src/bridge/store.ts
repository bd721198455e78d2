// One observable value. Listeners are not called while the document is hidden; they hear of
// the value with the next set after the page is visible again.

export type Listener = () => void;

function documentHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

export class ObservableStore<T> {
  private value: T;
  private readonly listeners = new Set<Listener>();

  constructor(initial: T) {
    this.value = initial;
  }

  get = (): T => this.value;

  set(value: T): void {
    this.value = value;
    if (documentHidden()) return;
    for (const listener of [...this.listeners]) listener();
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

/**
 * A derived read of a store that returns the previous object while its equality key is unchanged,
 * so that components reading it re-render only when what they show changes.
 */
export function createSelector<T, S>(
  store: ObservableStore<T>,
  select: (value: T) => S,
  keyOf: (selected: S) => string,
): () => S {
  let lastSource: T | undefined;
  let lastKey: string | undefined;
  let lastValue: S;
  return () => {
    const source = store.get();
    if (lastKey !== undefined && source === lastSource) return lastValue;
    const selected = select(source);
    const key = keyOf(selected);
    lastSource = source;
    if (key !== lastKey) {
      lastKey = key;
      lastValue = selected;
    }
    return lastValue;
  };
}

/**
 * Page state that is not a frame (settings, answers of the native side): every change reaches
 * its listeners, hidden page or not, and setting the same value changes nothing.
 */
export class StateStore<T> {
  private readonly listeners = new Set<Listener>();

  constructor(private value: T) {}

  get = (): T => this.value;

  update = (change: T | ((previous: T) => T)): void => {
    const next = typeof change === "function" ? (change as (previous: T) => T)(this.value) : change;
    if (Object.is(next, this.value)) return;
    this.value = next;
    for (const listener of [...this.listeners]) listener();
  };

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}
