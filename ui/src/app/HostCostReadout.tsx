import { useEffect, useRef, useState } from "react";
import { metersStore } from "../bridge/stores";
import { frameClock } from "../bridge/renderStats";
import { useSampled } from "../kit/useSampled";

const costKey = (c: { hostMs: number; meters: number; spectrum: number; peers: number }) =>
  [c.hostMs, c.meters, c.spectrum, c.peers].map((v) => v.toFixed(1)).join("|");

// The figures change a few times a second at most: nobody reads them faster, and each change
// lays the header out again.
const COST_INTERVAL_MS = 500;

export function HostCostReadout() {
  const cost = useSampled(metersStore, () => ({ hostMs: metersStore.get().hostMs, ...metersStore.get().hostBreakdown }), costKey, [], COST_INTERVAL_MS);
  const [share, setShare] = useState(0);
  const ref = useRef<HTMLSpanElement>(null);

  // The page's frame clock counts animation frames, and keeps one running every frame: it is
  // asked to run for this readout only while the readout is in view.
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const offWindow = frameClock.onWindow(setShare);
    let release: (() => void) | null = null;
    const stop = () => {
      release?.();
      release = null;
    };
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((e) => e.isIntersecting)) stop();
      else if (!release) release = frameClock.need();
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      stop();
      offWindow();
    };
  }, []);

  const title =
    `Message-thread time per tick: meters ${cost.meters.toFixed(1)} ms, spectrum ${cost.spectrum.toFixed(1)} ms ` +
    `of which peers ${cost.peers.toFixed(1)} ms. Page: ${share}% of frames ran late.`;
  return (
    <span ref={ref} className="host-cost" title={title}>
      {cost.hostMs.toFixed(1)} ms
      {share > 0 && ` · page ${share}% late`}
    </span>
  );
}
