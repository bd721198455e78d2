import { useEffect, useState } from "react";
import { createSelector } from "../bridge/store";
import { metersStore, useMetersSelector } from "../bridge/stores";
import { FrameLateness } from "./hostCost";

const selectCost = createSelector(
  metersStore,
  (m) => ({ hostMs: m.hostMs, ...m.hostBreakdown }),
  (c) => [c.hostMs, c.meters, c.spectrum, c.peers].map((v) => v.toFixed(1)).join("|"),
);

export function HostCostReadout() {
  const cost = useMetersSelector(selectCost);
  const [share, setShare] = useState(0);

  useEffect(() => {
    const counter = new FrameLateness();
    let handle = requestAnimationFrame(function tick(now) {
      const s = counter.frame(now);
      if (s !== null) setShare(s);
      handle = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(handle);
  }, []);

  const title =
    `Message-thread time per tick: meters ${cost.meters.toFixed(1)} ms, spectrum ${cost.spectrum.toFixed(1)} ms ` +
    `of which peers ${cost.peers.toFixed(1)} ms. Page: ${share}% of frames ran late.`;
  return (
    <span className="host-cost" title={title}>
      <span className="host-cost__label">Cost to the host</span> {cost.hostMs.toFixed(1)} ms
      {share > 0 && ` · page ${share}% late`}
    </span>
  );
}
