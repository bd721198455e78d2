import { metersStore } from "../../bridge/stores";
import { BAR_INTERVAL_MS } from "../../bridge/drawDemand";
import { useSampled } from "../../kit/useSampled";
import { Goniometer, LevelBars } from "./meters";

const levelsKey = (v: { rmsL: number; rmsR: number; peakL: number; peakR: number }) =>
  [v.rmsL, v.rmsR, v.peakL, v.peakR].map((x) => x.toPrecision(3)).join("|");

/** The goniometer and level bars of the Phase card. */
export function PhaseMeters() {
  // The bars follow the frames a few times a second; the goniometer every frame.
  const m = useSampled(
    metersStore,
    () => {
      const f = metersStore.get();
      return { rmsL: f.rmsL, rmsR: f.rmsR, peakL: f.peakL, peakR: f.peakR };
    },
    levelsKey,
    [],
    BAR_INTERVAL_MS,
  );
  return (
    <div className="phase-meters">
      <div className="phase-meters__scope">
        <Goniometer />
        <LevelBars rmsL={m.rmsL} rmsR={m.rmsR} peakL={m.peakL} peakR={m.peakR} />
      </div>
    </div>
  );
}
