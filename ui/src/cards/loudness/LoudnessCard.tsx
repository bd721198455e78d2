import { resetStats } from "../../bridge/native";
import { Card, type CardFocus } from "../../kit/Card";
import { Dropdown } from "../../kit/Dropdown";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { chosenTarget, SCALES, TARGETS, targetHint, type TargetId } from "./loudnessMath";
import { LoudnessHistoryView } from "./LoudnessHistoryView";
import { LoudnessStats } from "./LoudnessStats";
import { loudnessSettingsStore, useLoudnessSettings } from "./loudnessState";
import { ReferenceEnvelopeCard, SnapshotMatchCard } from "./ReferenceCards";

const targetOptions = TARGETS.map((t) => ({ value: t.id, label: t.label, hint: targetHint(t) }));
const scaleLabels = SCALES.map((s) => s.label);

export function LoudnessCard({ focus }: { focus?: CardFocus }) {
  const settings = useLoudnessSettings();
  const target = chosenTarget(settings.target);
  const scaleIndex = SCALES.findIndex((s) => s.offset === settings.scale);
  return (
    <Card title="Loudness & peaks" help="loudness" className="card--loudness" focus={focus}>
      <div className="toolbar">
        <Dropdown<TargetId>
          value={settings.target}
          options={targetOptions}
          onChange={(id) => loudnessSettingsStore.update((s) => ({ ...s, target: id }))}
          label="Loudness target"
          prefix="Target"
        />
        <SegmentedControl
          options={scaleLabels}
          index={scaleIndex}
          onChange={(i) => loudnessSettingsStore.update((s) => ({ ...s, scale: SCALES[i].offset }))}
          label="Loudness scale"
        />
        <button
          type="button"
          className="toolbar__button toolbar__end"
          title="Start the integrated loudness, range, maxima and clip count again"
          onClick={resetStats}
        >
          Reset stats
        </button>
      </div>
      <div className="loudness">
        <div className="loudness__main">
          <LoudnessHistoryView target={target} />
          <SnapshotMatchCard />
          <ReferenceEnvelopeCard />
        </div>
        <div className="loudness__side">
          <LoudnessStats offset={settings.scale} target={target} />
        </div>
      </div>
    </Card>
  );
}
