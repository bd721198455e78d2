import { useMeters } from "../bridge/stores";
import { CorrelationMeter, Goniometer, LevelBars } from "./meters";

/** The goniometer, level bars and correlation bar of the Phase card. */
export function PhaseMeters() {
  const m = useMeters();
  return (
    <div className="phase-meters">
      <div className="phase-meters__scope">
        <Goniometer scope={m.scope} />
        <LevelBars rmsL={m.rmsL} rmsR={m.rmsR} peakL={m.peakL} peakR={m.peakR} />
      </div>
      <CorrelationMeter value={m.corr} />
    </div>
  );
}
