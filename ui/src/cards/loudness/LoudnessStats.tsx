// The readings grid beside the history: the target box, then one cell per reading. It follows the
// meters frames a few times a second and re-renders only when a text it shows changes.
import { memo } from "react";
import { metersStore } from "../../bridge/stores";
import { useSampled } from "../../kit/useSampled";
import { statCells, targetBox, type ChosenTarget, type Readings } from "./loudnessMath";

function readings(): Readings {
  const m = metersStore.get();
  return {
    lufsM: m.lufsM,
    lufsS: m.lufsS,
    lufsI: m.lufsI,
    lra: m.lra,
    maxM: m.maxM,
    maxS: m.maxS,
    truePeakL: m.truePeakL,
    truePeakR: m.truePeakR,
    maxTruePeak: m.maxTruePeak,
    clips: m.clips,
    rmsL: m.rmsL,
    rmsR: m.rmsR,
  };
}

export const LoudnessStats = memo(function LoudnessStats({ offset, target }: { offset: number; target: ChosenTarget | null }) {
  const view = useSampled(
    metersStore,
    () => {
      const m = readings();
      return { box: targetBox(target, m), cells: statCells(m, offset, target) };
    },
    (v) => JSON.stringify(v),
    [offset, target],
  );
  return (
    <div className="loudness-stats">
      {view.box && (
        <div className={`loudness-target ${view.box.good ? "loudness-target--good" : "loudness-target--off"}`} aria-label="Target">
          <div className="loudness-target__label">{view.box.label}</div>
          <div className="loudness-target__line">{view.box.line}</div>
          <div className="loudness-target__status" role="status">
            {view.box.status}
          </div>
        </div>
      )}
      <dl className="loudness-stats__grid">
        {view.cells.map((cell) => (
          <div key={cell.label} className={`stat${cell.hot ? " stat--hot" : ""}`} data-stat={cell.label}>
            <dt className="stat__label">{cell.label}</dt>
            <dd className="stat__value">
              <span className="stat__figure">{cell.value}</span>
            </dd>
            <dd className="stat__unit">{cell.unit}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
});
