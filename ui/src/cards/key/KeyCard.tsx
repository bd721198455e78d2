import { keyCapture } from "../../bridge/native";
import { selectKeyState, spectrumStore, useSpectrumSelector } from "../../bridge/stores";
import { Card, type CardFocus } from "../../kit/Card";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { useSampled } from "../../kit/useSampled";
import { chromaPercents, KeyPanel } from "./KeyPanel";
import { KEY_SECONDS, keySecondsStore, useKeySeconds } from "./keyState";

const noChroma: number[] = [];
const liveChroma = () => spectrumStore.get()?.chroma ?? noChroma;
// The live chroma changes with every spectrum frame: the bars follow a few times a second, and
// only when a whole percent they show changes.
const percentsKey = (c: number[]) => chromaPercents(c).join("|");
const secondsLabels = KEY_SECONDS.map((s) => `${s}s`);

export function KeyCard({ focus }: { focus?: CardFocus }) {
  const seconds = useKeySeconds();
  const keyState = useSpectrumSelector(selectKeyState);
  const live = useSampled(spectrumStore, liveChroma, percentsKey);
  const capturing = keyState.capturing;
  return (
    <Card title="Key" help="key" className="card--key" focus={focus}>
      <div className="toolbar">
        <small className="toolbar__label">Krumhansl profile match on the output</small>
        <span className="toolbar__label">Listen for</span>
        <SegmentedControl
          options={secondsLabels}
          index={KEY_SECONDS.indexOf(seconds)}
          onChange={(i) => keySecondsStore.update(KEY_SECONDS[i])}
          label="Listen for"
        />
        <button
          type="button"
          className="button button--primary toolbar__end"
          disabled={capturing}
          onClick={() => keyCapture(seconds)}
        >
          {capturing ? `Listening… ${Math.round(keyState.progress * 100)}%` : "Detect key"}
        </button>
      </div>
      {capturing && (
        <div
          className="key-progress"
          role="progressbar"
          aria-label="Key capture"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(keyState.progress * 100)}
        >
          <div className="key-progress__fill" style={{ width: `${keyState.progress * 100}%` }} />
        </div>
      )}
      <KeyPanel liveChroma={live} keyState={keyState} seconds={seconds} />
    </Card>
  );
}
