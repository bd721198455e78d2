import { useEffect, useRef, useState } from "react";
import { metersStore } from "../bridge/stores";
import { setLateShare } from "../kit/renderStats";
import { useSampled } from "../kit/useSampled";
import { FrameLateness } from "./hostCost";

const costKey = (c: { hostMs: number; meters: number; spectrum: number; peers: number }) =>
  [c.hostMs, c.meters, c.spectrum, c.peers].map((v) => v.toFixed(1)).join("|");

// The figures change a few times a second at most: nobody reads them faster, and each change
// lays the header out again.
const COST_INTERVAL_MS = 500;

export function HostCostReadout() {
  const cost = useSampled(metersStore, () => ({ hostMs: metersStore.get().hostMs, ...metersStore.get().hostBreakdown }), costKey, [], COST_INTERVAL_MS);
  const [share, setShare] = useState(0);
  const ref = useRef<HTMLSpanElement>(null);

  // Counting animation frames keeps one running every frame: only while the readout is in view.
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    let handle: number | null = null;
    let counter = new FrameLateness();
    const tick = (now: number) => {
      const s = counter.frame(now);
      if (s !== null) {
        setShare(s);
        setLateShare(s);
      }
      handle = requestAnimationFrame(tick);
    };
    const start = () => {
      if (handle === null) handle = requestAnimationFrame(tick);
    };
    const stop = () => {
      if (handle !== null) cancelAnimationFrame(handle);
      handle = null;
      counter = new FrameLateness(); // a gap while stopped is not lateness
    };
    const observer = new IntersectionObserver((entries) => (entries.some((e) => e.isIntersecting) ? start() : stop()));
    observer.observe(element);
    return () => {
      observer.disconnect();
      stop();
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
