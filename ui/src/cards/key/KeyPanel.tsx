// What the Key card shows: the detected key and how sure it is, the wheel, the keys that mix
// with it, and the twelve pitch classes heard.
import { memo } from "react";
import type { KeyState } from "../../bridge/frames";
import { CamelotWheel } from "./CamelotWheel";
import { fixed } from "../../kit/numberText";
import {
  camelotCode,
  confidence,
  isKeyIndex,
  keyName,
  mixingKeys,
  noteName,
  relativeKey,
  scaleNotes,
  scalePitchClasses,
  SHARP_NAMES,
  tonic,
} from "./keyMath";

export interface KeyPanelProps {
  liveChroma: number[];
  keyState: KeyState;
  seconds: number;
}

/** The chroma shown, each value as a whole percent of the largest. */
export function chromaPercents(chroma: number[]): number[] {
  const values = Array.from({ length: 12 }, (_, i) => {
    const v = chroma[i];
    return Number.isFinite(v) && v > 0 ? v : 0;
  });
  const max = Math.max(1e-6, ...values);
  return values.map((v) => Math.round((v / max) * 100));
}

export function shownChroma(p: KeyPanelProps): number[] {
  const valid = p.keyState.valid && !p.keyState.capturing;
  return valid && p.keyState.chroma.length === 12 ? p.keyState.chroma : p.liveChroma;
}

const CONFIDENCE_WORD = { confident: "Clear", likely: "Likely" } as const;

export const KeyPanel = memo(function KeyPanel(p: KeyPanelProps) {
  const k = p.keyState;
  const index = k.valid && !k.capturing && isKeyIndex(k.index) ? k.index : null;
  const percents = chromaPercents(shownChroma(p));

  let summary;
  if (index !== null) {
    const rel = relativeKey(index);
    const runnerUp = isKeyIndex(k.runnerUp) ? keyName(k.runnerUp) : "–";
    const conf = confidence(k.margin);
    summary = (
      <div className="key-summary">
        <p className="key-summary__readout">
          {conf} · relative {keyName(rel)} ({camelotCode(rel)}) · runner-up {runnerUp} · r={fixed(k.correlation, 2)}
        </p>
        <p className="key-summary__key">
          <strong>{keyName(index)}</strong> <span className="key-summary__code">{camelotCode(index)}</span>
        </p>
        <div className="key-meter" aria-hidden="true">
          <div className="key-meter__fill" style={{ width: `${Math.min(1, Math.max(0, k.margin / 0.2)) * 100}%` }} />
        </div>
        <p className="key-summary__word">{conf === "uncertain" ? `Close call: could be ${runnerUp}` : CONFIDENCE_WORD[conf]}</p>
        <dl className="key-facts">
          <div>
            <dt>Relative</dt>
            <dd>
              {keyName(rel)} · {camelotCode(rel)}
            </dd>
          </div>
          <div>
            <dt>Runner-up</dt>
            <dd>{runnerUp}</dd>
          </div>
          <div>
            <dt>Match</dt>
            <dd>r = {fixed(k.correlation, 2)}</dd>
          </div>
        </dl>
      </div>
    );
  } else {
    summary = (
      <p className="key-summary key-summary--waiting">
        {k.capturing
          ? "Listening to the track…"
          : `Play the part and press Detect key: it listens for ${p.seconds} seconds and names the key.`}
      </p>
    );
  }

  const inScale = index === null ? [] : scalePitchClasses(index);
  const columnClass = (pc: number) => {
    if (index === null) return "key-note";
    if (pc === tonic(index)) return "key-note key-note--tonic";
    return inScale.includes(pc) ? "key-note key-note--scale" : "key-note key-note--outside";
  };

  return (
    <div className="key-panel">
      <div className="key-panel__wheel">
        {summary}
        <CamelotWheel index={index} />
        {index !== null && (
          <div className="key-mixes">
            <h3 className="key-panel__title">Mixes with</h3>
            <ul>
              {mixingKeys(index).map((m) => (
                <li key={m}>
                  <strong>{camelotCode(m)}</strong> {keyName(m)}
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
      <div className="key-panel__notes">
        <h3 className="key-panel__title">Notes heard</h3>
        {index !== null && (
          <div className="key-legend">
            <span className="key-legend__item key-legend__item--tonic">Tonic</span>
            <span className="key-legend__item key-legend__item--scale">In {keyName(index)}</span>
            <span className="key-legend__item key-legend__item--outside">Outside it</span>
          </div>
        )}
        <div className="key-notes" role="list" aria-label="Pitch classes heard">
          {SHARP_NAMES.map((sharp, pc) => (
            <div key={sharp} className={columnClass(pc)} role="listitem" data-pc={pc}>
              <span className="key-note__value">
                <span className="key-note__figure">{percents[pc]}</span>
              </span>
              <span className="key-note__track">
                <span className="key-note__bar" style={{ height: `${percents[pc]}%` }} />
              </span>
              <span className="key-note__name">{index === null ? sharp : noteName(pc, index)}</span>
            </div>
          ))}
        </div>
        {index !== null && (
          <p className="key-scale">
            {keyName(index)}: {scaleNotes(index).join(" · ")}
          </p>
        )}
      </div>
    </div>
  );
});
