// Text on the page that follows the frames changes at most a few times a second: in the embedded
// web view every text change lays out its surroundings, and nobody reads figures at 30 Hz.
import { useEffect, useRef, useState } from "react";
import { READOUT_INTERVAL_MS, sampleFrom } from "../bridge/drawDemand";
import type { ObservableStore } from "../bridge/store";

/**
 * `compute()` now, and again after the store changes, at most once per interval (the last change
 * of a burst is never lost, though it may wait up to two intervals). The component re-renders only when the value's key changes.
 */
export function useSampled<T>(
  store: ObservableStore<unknown>,
  compute: () => T,
  keyOf: (value: T) => string,
  deps: unknown[] = [],
  intervalMs = READOUT_INTERVAL_MS,
): T {
  const computeRef = useRef(compute);
  computeRef.current = compute;
  const keyRef = useRef(keyOf);
  keyRef.current = keyOf;
  const [state, setState] = useState(() => {
    const value = compute();
    return { value, key: keyOf(value) };
  });

  useEffect(() => {
    let last = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const update = () => {
      clearTimeout(timer);
      timer = undefined;
      last = performance.now();
      const value = computeRef.current();
      const key = keyRef.current(value);
      setState((s) => (s.key === key ? s : { value, key }));
    };
    update(); // the inputs (deps) changed
    const unmark = sampleFrom(store);
    // A change takes effect with the store's next change once the interval is over, so the text
    // changes in the same repaint as the displays that draw that frame. A timer shows the last
    // change of a burst only if no further change comes before it.
    const off = store.subscribe(() => {
      const wait = last + intervalMs - performance.now();
      if (wait <= 0) update();
      else timer ??= setTimeout(update, wait + intervalMs);
    });
    return () => {
      off();
      unmark();
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's deps are what the sample reads
  }, [store, intervalMs, ...deps]);

  return state.value;
}
