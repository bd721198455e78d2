import { useCallback, useMemo, useState, type MouseEvent } from "react";
import { useComboParam, useSliderParam, useToggleParam, useToggleParams } from "../../bridge/paramHooks";
import { STORAGE_KEYS, readStoredFlag, writeStoredFlag, type Layout } from "../../bridge/storage";
import { Card, type CardFocus } from "../../kit/Card";
import { Dropdown } from "../../kit/Dropdown";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { Toggle } from "../../kit/Toggle";
import { updateDisplay, useDisplayState } from "../../kit/analyserState";
import { SpectrumView } from "../analyser/SpectrumView";
import { ParamKnob } from "./ParamKnob";
import {
  BAND_MODE,
  bellText,
  gainText,
  hpText,
  LISTEN_CHIPS,
  lpText,
  qText,
  scenarioStatus,
  TROUBLE_SPOTS,
} from "./bandsText";
import { frequencyText } from "../../kit/numberText";

const SOLO = "seg__item--solo";
const LISTEN_IDS = LISTEN_CHIPS.map((c) => c.id);
const TROUBLE_IDS = TROUBLE_SPOTS.map((s) => s.id);
const CUT = "seg__item--cut";

export interface BandsCardProps {
  focus?: CardFocus;
  layout: Layout;
}

export function BandsCard({ focus, layout }: BandsCardProps) {
  const troubleMode = useComboParam("trouble.cut");
  const trainer = useToggleParam("trainer");
  const simulate = useComboParam("simulate");
  const bandMode = useComboParam("band.mode");
  const [more, setMore] = useState(() => readStoredFlag(STORAGE_KEYS.bandsMore));
  const scenario = simulate.index > 0 ? (simulate.choices[simulate.index] ?? null) : null;
  const status = scenarioStatus(scenario, trainer.value);
  const scenarioOptions = simulate.choices.map((label, i) => ({ value: i, label: i === 0 ? "Simulate" : label }));

  return (
    <Card title="Bands" help="bands" className="card--bands" focus={focus} note="double-click a knob to reset · shift for fine">
      <div className="toolbar">
        <span className="toolbar__label">Trouble spots</span>
        <SegmentedControl
          label="Trouble spot mode"
          options={troubleMode.choices}
          index={troubleMode.index}
          onChange={troubleMode.setIndex}
          classes={[SOLO, CUT]}
        />
        <Toggle
          on={more}
          onChange={(on) => {
            setMore(on);
            writeStoredFlag(STORAGE_KEYS.bandsMore, on);
          }}
          title="A free band to sweep, the 3-band gains and the snapshot comparison"
        >
          Sweep
        </Toggle>
        <Toggle
          warn
          on={trainer.value}
          onChange={trainer.setValue}
          title="Replaces the track with pink noise at the same level, through the same filters, so you can learn what each trouble spot sounds like"
        >
          Pink noise
        </Toggle>
        <Dropdown label="Built-in scenario" value={simulate.index} options={scenarioOptions} onChange={simulate.setIndex} />
        {status && (
          <span className="bands__status" role="status">
            {status}
          </span>
        )}
      </div>
      {layout === "tabs" && <BandsSpectrum bandModeIndex={bandMode.index} />}
      <div className="bands">
        <ListenSection />
        <section className="bands__section" aria-label="Range">
          <h3 className="bands__title">Range</h3>
          <div className="knobs">
            <ParamKnob id="hp.freq" label="High-pass" display={hpText} defaultValue={10} />
            <ParamKnob id="lp.freq" label="Low-pass" display={lpText} defaultValue={20000} />
            <ParamKnob id="output.gain" label="Output" display={gainText} defaultValue={0} accent="var(--purple)" bipolar />
          </div>
        </section>
        <TroubleSection bandModeIndex={bandMode.index} setBandMode={bandMode.setIndex} />
        {more && <SweepSection modeIndex={bandMode.index} modes={bandMode.choices} setMode={bandMode.setIndex} />}
        {more && <CrossoverSection />}
      </div>
    </Card>
  );
}

function BandsSpectrum({ bandModeIndex }: { bandModeIndex: number }) {
  const d = useDisplayState();
  const hz = useSliderParam("band.freq").value;
  const q = useSliderParam("band.q").value;
  const band = useMemo(() => (bandModeIndex !== BAND_MODE.off ? { hz, q } : null), [bandModeIndex, hz, q]);
  const [hover, setHover] = useState<number | null>(null);
  const onRange = useCallback((r: [number, number]) => updateDisplay((s) => ({ ...s, specRange: r })), []);
  return (
    <section className="pane bands__spectrum" aria-label="Spectrum">
      <SpectrumView
        scale={d.scale}
        showMax={d.peakMode !== 0}
        autoRange={d.autoRange}
        rangeDb={d.rangeDb}
        showZones
        showPeers={false}
        hold={false}
        hoverHz={hover}
        onHover={setHover}
        hiddenPeers={d.hiddenPeers}
        range={d.specRange}
        onRange={onRange}
        showMain={d.showMain}
        ghost={null}
        band={band}
      />
    </section>
  );
}

function Chip({ on, onClick, title, children }: { on: boolean; onClick(e: MouseEvent): void; title?: string; children: string }) {
  return (
    <button type="button" className={on ? "chip chip--on" : "chip"} aria-pressed={on} title={title} onClick={onClick}>
      {children}
    </button>
  );
}

function ListenChip({ id, label }: (typeof LISTEN_CHIPS)[number]) {
  const t = useToggleParam(id);
  return (
    <Chip on={t.value} onClick={() => t.setValue(!t.value)}>
      {label}
    </Chip>
  );
}

function ListenSection() {
  const toggles = useToggleParams(LISTEN_IDS);
  const anyOn = toggles.some((t) => t.value);
  return (
    <section className="bands__section" aria-label="Listen">
      <h3 className="bands__title">Listen · pick any bands to hear together</h3>
      <div className="chips">
        <Chip
          on={!anyOn}
          onClick={() => {
            for (const t of toggles) if (t.value) t.setValue(false);
          }}
        >
          Full
        </Chip>
        {LISTEN_CHIPS.map((c) => (
          <ListenChip key={c.id} {...c} />
        ))}
      </div>
    </section>
  );
}

function TroubleSection({ bandModeIndex, setBandMode }: { bandModeIndex: number; setBandMode(i: number): void }) {
  const toggles = useToggleParams(TROUBLE_IDS);
  const freq = useSliderParam("band.freq");
  const q = useSliderParam("band.q");
  const anyOn = toggles.some((t) => t.value);
  const onSpot = (i: number, e: MouseEvent) => {
    if (e.altKey) {
      // Alt sweeps there instead: the spot itself stays as it is.
      freq.setValue(TROUBLE_SPOTS[i].hz);
      q.setValue(2);
      if (bandModeIndex === BAND_MODE.off) setBandMode(BAND_MODE.boost);
      return;
    }
    toggles[i].setValue(!toggles[i].value);
  };
  return (
    <section className="bands__section" aria-label="Trouble spots">
      <h3 className="bands__title">Trouble spots · alt-click to sweep there</h3>
      <div className="chips">
        {TROUBLE_SPOTS.map((s, i) => (
          <Chip key={s.id} on={toggles[i].value} title={s.feel} onClick={(e) => onSpot(i, e)}>
            {s.label}
          </Chip>
        ))}
        {anyOn && (
          <Chip
            on={false}
            onClick={() => {
              for (const t of toggles) if (t.value) t.setValue(false);
            }}
          >
            Clear
          </Chip>
        )}
      </div>
    </section>
  );
}

function SweepSection({ modeIndex, modes, setMode }: { modeIndex: number; modes: string[]; setMode(i: number): void }) {
  const cutting = modeIndex === BAND_MODE.cut || modeIndex === BAND_MODE.notch;
  const accent = cutting ? "var(--orange)" : "var(--peri)";
  const on = modeIndex !== BAND_MODE.off;
  const bell = modeIndex === BAND_MODE.boost || modeIndex === BAND_MODE.cut;
  return (
    <section className="bands__section" aria-label="Sweep">
      <h3 className="bands__title">Kestrine · sweep: Solo or Boost to find it, Cut or Notch to remove it</h3>
      <SegmentedControl label="Band mode" options={modes} index={modeIndex} onChange={setMode} classes={[undefined, SOLO, SOLO, CUT, CUT]} />
      <div className="knobs">
        <ParamKnob id="band.freq" label="Frequency" display={frequencyText} defaultValue={1000} accent={accent} disabled={!on} />
        <ParamKnob id="band.q" label="Q" display={qText} defaultValue={2} accent={accent} disabled={!on} />
        <ParamKnob
          id="band.gain"
          label="Bell"
          display={(db) => bellText(db, modeIndex)}
          defaultValue={9}
          accent={modeIndex === BAND_MODE.cut ? "var(--orange)" : "var(--purple)"}
          disabled={!bell}
        />
      </div>
    </section>
  );
}

const XOVER_BANDS = [
  { gain: "xover.gain.low", solo: "xover.solo.low", label: "Low" },
  { gain: "xover.gain.mid", solo: "xover.solo.mid", label: "Mid" },
  { gain: "xover.gain.high", solo: "xover.solo.high", label: "High" },
] as const;

function SoloToggle({ id, band }: { id: (typeof XOVER_BANDS)[number]["solo"]; band: string }) {
  const t = useToggleParam(id);
  return (
    <Toggle on={t.value} onChange={t.setValue} label={`Solo ${band.toLowerCase()}`}>
      Solo
    </Toggle>
  );
}

function CrossoverSection() {
  const slope = useComboParam("xover.slope");
  return (
    <section className="bands__section" aria-label="3-band">
      <h3 className="bands__title">3-band · gain and solo per band</h3>
      <div className="knobs">
        {XOVER_BANDS.map((b) => (
          <div key={b.gain} className="knobs__with-solo">
            <ParamKnob id={b.gain} label={b.label} display={gainText} defaultValue={0} accent="var(--purple)" bipolar />
            <SoloToggle id={b.solo} band={b.label} />
          </div>
        ))}
        <ParamKnob id="xover.low" label="Low x-over" display={frequencyText} defaultValue={300} accent="var(--ink-dim)" />
        <ParamKnob id="xover.high" label="High x-over" display={frequencyText} defaultValue={4160} accent="var(--ink-dim)" />
      </div>
      <div className="toolbar__group">
        <span className="toolbar__label">Slope</span>
        <SegmentedControl label="Slope" options={slope.choices} index={slope.index} onChange={slope.setIndex} />
      </div>
    </section>
  );
}
