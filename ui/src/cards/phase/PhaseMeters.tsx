import { metersStore } from "../../bridge/stores";
import { useSampled } from "../../kit/useSampled";
import { CorrelationMeter, Goniometer, LevelBars } from "./meters";

const levelsKey = (v: { rmsL: number; rmsR: number; peakL: number; peakR: number; corr: number }) =>
  [v.rmsL, v.rmsR, v.peakL, v.peakR, v.corr].map((x) => x.toPrecision(3)).join("|");

/** The goniometer, level bars and correlation bar of the Phase card. */
export function PhaseMeters() {
  // The bars and the readout follow the frames a few times a second; the goniometer every frame.
  const m = useSampled(
    metersStore,
    () => {
      const f = metersStore.get();
      return { rmsL: f.rmsL, rmsR: f.rmsR, peakL: f.peakL, peakR: f.peakR, corr: f.corr };
    },
    levelsKey,
  );
  return (
    <div className="phase-meters">
      <div className="phase-meters__scope">
        <Goniometer />
        <LevelBars rmsL={m.rmsL} rmsR={m.rmsR} peakL={m.peakL} peakR={m.peakR} />
      </div>
      <CorrelationMeter value={m.corr} />
    </div>
  );
}
