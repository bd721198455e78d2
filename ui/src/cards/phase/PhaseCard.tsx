import { BAR_INTERVAL_MS } from "../../bridge/drawDemand";
import { liveExperiment, liveExperimentResolve, liveExperimentStatus, traceLine } from "../../bridge/native";
import { useComboParam, useToggleParam } from "../../bridge/paramHooks";
import { metersStore } from "../../bridge/stores";
import { Card, type CardFocus } from "../../kit/Card";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { Toggle } from "../../kit/Toggle";
import { useSampled } from "../../kit/useSampled";
import { LowEndPanel } from "./LowEndPanel";
import { CorrelationMeter } from "./meters";
import { PhaseMeters } from "./PhaseMeters";
import { levelMatchText, phaseReadings, phaseReadingsKey, refCorrInactiveText, refCorrLabel, refSilent } from "./phaseReadings";

export interface PhaseCardProps {
  focus?: CardFocus;
  live: { connected: boolean; instanceName: string };
}

export function PhaseCard({ focus, live }: PhaseCardProps) {
  const monitor = useComboParam("monitor");
  const invertL = useToggleParam("polarity.left");
  const invertR = useToggleParam("polarity.right");
  const levelMatch = useToggleParam("levelmatch");
  // The correlation and balance bars move with the figures beside them.
  const r = useSampled(metersStore, () => phaseReadings(metersStore.get()), phaseReadingsKey, [], BAR_INTERVAL_MS);
  const readout = levelMatchText(levelMatch.value, r);

  return (
    <Card title="Phase" help="phase" className="card--phase" focus={focus} note="post-filter output">
      <div className="toolbar">
        <span className="toolbar__label">Monitor</span>
        <SegmentedControl options={monitor.choices} index={monitor.index} onChange={monitor.setIndex} label="Monitor" />
        <Toggle warn on={invertL.value} onChange={invertL.setValue}>
          Invert L
        </Toggle>
        <Toggle warn on={invertR.value} onChange={invertR.setValue}>
          Invert R
        </Toggle>
        <Toggle
          on={levelMatch.value}
          onChange={levelMatch.setValue}
          title="Matches the main level to the reference, so you compare tone rather than loudness"
        >
          Level match
        </Toggle>
        {readout && <span className="phase__match">{readout}</span>}
      </div>
      <div className="phase">
        <div className="phase__main">
          <PhaseMeters />
        </div>
        <div className="phase__side">
          <CorrelationMeter value={r.corr} label="L ↔ R" />
          <CorrelationMeter
            value={r.refCorr}
            label={refCorrLabel(r)}
            inactive={!r.refActive || refSilent(r)}
            inactiveText={refCorrInactiveText(r)}
          />
          <LowEndPanel meters={r} live={live} experiment={liveExperiment} resolve={liveExperimentResolve} status={liveExperimentStatus} trace={traceLine} />
        </div>
      </div>
    </Card>
  );
}
