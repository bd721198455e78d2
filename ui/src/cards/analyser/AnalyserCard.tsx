import { useCallback, useMemo, useState } from "react";
import { updateDisplay, useDisplayState } from "../../kit/analyserState";
import { traceLine } from "../../bridge/native";
import type { AllParams } from "../../bridge/paramHooks";
import { STORAGE_KEYS, writeStoredFlag, type Layout } from "../../bridge/storage";
import { selectReferenceStatus, spectrumStore, useMetersSelector, usePeersShown, usePeersState } from "../../bridge/stores";
import { Card } from "../../kit/Card";
import {
  AVERAGES,
  BLOCKS,
  CHANNELS,
  PEAK_MODES,
  RANGES,
  REFRESHES,
  SLOPES,
  SMOOTHINGS,
  TIME_WINDOWS,
  type DisplayName,
  type DisplayState,
  type Scale,
} from "../../kit/displayState";
import { Dropdown } from "../../kit/Dropdown";
import { HelpInfo } from "../../kit/HelpInfo";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { Toggle } from "../../kit/Toggle";
import { snapshotColour } from "../../kit/colours";
import { SpaceView } from "./SpaceView";
import { SPACE_PRESETS, presetIndex } from "./spaceMath";
import { SpectrumView } from "./SpectrumView";
import { StageView } from "./StageView";
import { WaveView } from "./WaveView";

const DISPLAY_NAMES: DisplayName[] = ["wave", "spectrum", "space", "stage"];
const DISPLAY_LABELS = ["Wave", "Spectrum", "Space", "Stage"];
const SHOW_KEY = { wave: "showWave", spectrum: "showSpectrum", space: "showSpace", stage: "showStage" } as const;
const SCALES: { value: Scale; label: string }[] = [
  { value: "lin", label: "Lin" },
  { value: "log", label: "Log" },
  { value: "st", label: "ST" },
];

export interface AnalyserCardProps {
  layout: Layout;
  params: AllParams;
  focus?: { focused: boolean; onToggle(): void };
  onDisplayFocus(name: DisplayState["displayFocus"]): void;
  /** This instance is the mix bus. */
  mixBus?: boolean;
}

/** Which displays are visible, given the toggles and the display focus. */
export function visibleDisplays(d: DisplayState, focusLayoutChoice: DisplayName | null): Record<DisplayName, boolean> {
  if (focusLayoutChoice) {
    return { wave: focusLayoutChoice === "wave", spectrum: focusLayoutChoice === "spectrum", space: focusLayoutChoice === "space", stage: focusLayoutChoice === "stage" };
  }
  const f = d.displayFocus;
  return {
    wave: d.showWave && (f === null || f === "wave"),
    spectrum: d.showSpectrum && (f === null || f === "spectrum"),
    space: d.showSpace && (f === null || f === "space"),
    stage: d.showStage && f === null,
  };
}

export function AnalyserCard({ layout, params, focus, onDisplayFocus, mixBus = false }: AnalyserCardProps) {
  const d = useDisplayState();
  const setDisplay = updateDisplay;
  const startPeers = usePeersState();
  const self = startPeers?.self ?? null;
  const set = <K extends keyof DisplayState>(key: K, value: DisplayState[K]) => setDisplay((s) => ({ ...s, [key]: value }));
  const [focusPick, setFocusPick] = useState<DisplayName>("spectrum");
  const focusChoice = layout === "focus" ? focusPick : null;
  const visible = visibleDisplays(d, focusChoice);
  const shownCount = DISPLAY_NAMES.filter((n) => d[SHOW_KEY[n]]).length;

  const toggleDisplay = (name: DisplayName, on: boolean) => {
    if (!on && d[SHOW_KEY[name]] && shownCount <= 1) return; // the last display stays
    set(SHOW_KEY[name], on);
  };

  const bandMode = params.combos["band.mode"];
  const bandHz = params.sliders["band.freq"].value;
  const bandQ = params.sliders["band.q"].value;
  const band = useMemo(() => (bandMode.index !== 0 ? { hz: bandHz, q: bandQ } : null), [bandMode.index, bandHz, bandQ]);
  const peersInFrame = usePeersShown();
  const onHover = useCallback((hz: number | null) => setDisplay((s) => ({ ...s, hoverHz: hz })), [setDisplay]);
  const onRange = useCallback((r: [number, number]) => setDisplay((s) => ({ ...s, specRange: r })), [setDisplay]);
  const onSpaceRange = useCallback((r: [number, number]) => setDisplay((s) => ({ ...s, spaceRange: r })), [setDisplay]);
  const refIsPeer = useMetersSelector(selectReferenceStatus).refSource === "peer";

  const displayFocusToggle = (name: "wave" | "spectrum" | "space") => (
    <Toggle on={d.displayFocus === name} onChange={(on) => onDisplayFocus(on ? name : null)} title="Show only this display">
      Focus
    </Toggle>
  );

  return (
    <Card title="Analyser" className="card--analyser" focus={focus}>
      <div className="toolbar">
        {layout === "focus" ? (
          <SegmentedControl
            label="Display"
            options={DISPLAY_LABELS}
            index={DISPLAY_NAMES.indexOf(focusChoice ?? "spectrum")}
            onChange={(i) => setFocusPick(DISPLAY_NAMES[i])}
          />
        ) : (
          <span className="toolbar__group" role="group" aria-label="Displays">
            {DISPLAY_NAMES.map((name, i) => (
              <Toggle key={name} on={d[SHOW_KEY[name]]} onChange={(on) => toggleDisplay(name, on)}>
                {DISPLAY_LABELS[i]}
              </Toggle>
            ))}
          </span>
        )}
        <span className="toolbar__label">Beat</span>
        <SegmentedControl
          label="Update on beat"
          title="Beat: update the displays only on this beat of each bar (click again for free running)."
          options={["1", "2", "3", "4"]}
          index={d.beatGate - 1}
          onChange={(i) => set("beatGate", i + 1 === d.beatGate ? 0 : i + 1)}
        />
        <Toggle on={d.hold} warn onChange={(on) => set("hold", on)} title="Hold freezes the displays">
          {d.hold ? "Held" : "Hold"}
        </Toggle>
      </div>

      <div className={`displays${visible.space || visible.stage ? " displays--two" : ""}`}>
        {(visible.wave || visible.spectrum) && (
          <div className="displays__column">
            {visible.spectrum && (
              <section className="pane pane--spectrum" aria-label="Spectrum">
                {d.settingsRow && (
                  <div className="toolbar toolbar--settings">
                    <Dropdown label="Block" prefix="Block" value={d.block} options={BLOCKS.map((b) => ({ value: b, label: String(b) }))} onChange={(v) => set("block", v)} />
                    <Dropdown label="Ch" prefix="Ch" value={d.channel} options={CHANNELS.map((c, i) => ({ value: i, label: c }))} onChange={(v) => set("channel", v)} />
                    <Dropdown label="Refresh" prefix="Refresh" value={d.refreshMs} options={REFRESHES.map((r) => ({ value: r, label: `${r}ms` }))} onChange={(v) => set("refreshMs", v)} />
                    <Dropdown label="Avg" prefix="Avg" value={d.avg} options={AVERAGES.map((a) => ({ value: a, label: String(a) }))} onChange={(v) => set("avg", v)} />
                    <Dropdown label="Peak" prefix="Peak" value={d.peakMode} options={PEAK_MODES.map((m, i) => ({ value: i, label: m }))} onChange={(v) => set("peakMode", v)} />
                  </div>
                )}
                <div className="toolbar">
                  <HelpInfo id="spectrum" />
                  <h3 className="pane__title">Spectrum</h3>
                  {d.settingsRow && (
                    <>
                      <Dropdown label="Slope" prefix="Slope" value={d.slope} options={SLOPES.map((s) => ({ value: s, label: String(s) }))} onChange={(v) => set("slope", v)} />
                      <Dropdown label="Smooth" prefix="Smooth" value={d.smoothing} options={SMOOTHINGS.map((s) => ({ value: s.octaves, label: s.label }))} onChange={(v) => set("smoothing", v)} />
                      <Dropdown label="Scale" prefix="Scale" value={d.scale} options={SCALES} onChange={(v) => set("scale", v)} />
                    </>
                  )}
                  <SegmentedControl label="Range" options={RANGES.map(String)} index={RANGES.indexOf(d.rangeDb)} onChange={(i) => set("rangeDb", RANGES[i])} />
                  <Toggle on={d.autoRange} onChange={(on) => set("autoRange", on)}>
                    Auto
                  </Toggle>
                  <Toggle
                    on={d.settingsRow}
                    onChange={(on) => {
                      writeStoredFlag(STORAGE_KEYS.specSettings, on);
                      set("settingsRow", on);
                    }}
                  >
                    Settings
                  </Toggle>
                  <Toggle on={d.zones} onChange={(on) => set("zones", on)}>
                    Zones
                  </Toggle>
                  <Toggle on={d.showRef} onChange={(on) => set("showRef", on)}>
                    Ref
                  </Toggle>
                  <Toggle on={d.showPeers} onChange={(on) => set("showPeers", on)}>
                    Others
                  </Toggle>
                  <button
                    type="button"
                    className="toolbar__button"
                    title={d.before ? "Clear the Before trace" : "Freeze Main as it is now, dashed, so you can see what your next move changes. Listen first, then adjust."}
                    onClick={() => {
                      if (d.before) {
                        set("before", null);
                        return;
                      }
                      const avg = spectrumStore.get()?.avg;
                      set("before", avg ? Float32Array.from(avg) : null);
                      traceLine("before captured");
                    }}
                  >
                    {d.before ? "Before ✕" : "Before"}
                  </button>
                  {displayFocusToggle("spectrum")}
                </div>
                {d.showPeers && (peersInFrame.length > 0 || d.overlaySnaps.length > 0) && (
                  <div className="chips" role="group" aria-label="Show">
                    <span className="chips__label">Show</span>
                    <button
                      type="button"
                      className={`chip${d.showMain ? " chip--on" : ""}`}
                      style={{ borderColor: self?.colour ?? "#7c9bff" }}
                      title={d.showMain ? "Hide this track's trace" : "Show this track's trace"}
                      onClick={() => set("showMain", !d.showMain)}
                    >
                      {self?.name || "Main"}
                    </button>
                    {peersInFrame.map((peer) => {
                      const hidden = d.hiddenPeers.includes(peer.name);
                      return (
                        <button
                          key={peer.id + peer.name}
                          type="button"
                          className={`chip${hidden ? "" : " chip--on"}`}
                          style={{ borderColor: peer.colour }}
                          title={`${hidden ? "Show" : "Hide"} ${peer.name}`}
                          onClick={() => set("hiddenPeers", hidden ? d.hiddenPeers.filter((n) => n !== peer.name) : [...d.hiddenPeers, peer.name])}
                        >
                          {peer.name}
                        </button>
                      );
                    })}
                    {d.overlaySnaps.map((name) => (
                      <button
                        key={name}
                        type="button"
                        className="chip chip--on"
                        style={{ borderColor: snapshotColour(spectrumStore.get()?.snapshot.list.map((e) => e.name) ?? [], name) }}
                        title={`Stop overlaying ${name}`}
                        onClick={() => set("overlaySnaps", d.overlaySnaps.filter((n) => n !== name))}
                      >
                        ◎ {name}
                      </button>
                    ))}
                    {d.hiddenPeers.length > 0 && (
                      <button type="button" className="chip" onClick={() => set("hiddenPeers", [])}>
                        All
                      </button>
                    )}
                  </div>
                )}
                <SpectrumView
                  scale={d.scale}
                  showMax={d.peakMode !== 0}
                  autoRange={d.autoRange}
                  rangeDb={d.rangeDb}
                  showZones={d.zones}
                  showPeers={d.showPeers}
                  hold={d.hold}
                  hoverHz={d.hoverHz}
                  onHover={onHover}
                  hiddenPeers={d.hiddenPeers}
                  range={d.specRange}
                  onRange={onRange}
                  showMain={d.showMain}
                  ghost={d.before}
                  band={band}
                />
              </section>
            )}
            {visible.wave && (
              <section className="pane pane--wave" aria-label="Wave">
                <div className="toolbar">
                  <HelpInfo id="wave" />
                  <h3 className="pane__title">Wave</h3>
                  <SegmentedControl
                    label="Scope view"
                    options={["L / R", "Mid / Side", "Main / Ref"]}
                    index={["lr", "ms", "ref"].indexOf(d.waveView)}
                    onChange={(i) => set("waveView", (["lr", "ms", "ref"] as const)[i])}
                  />
                  <Dropdown
                    label="Time"
                    prefix="Time"
                    value={d.timeWindow}
                    options={TIME_WINDOWS.map((w, i) => ({ value: i, label: w.label, hint: w.hint }))}
                    onChange={(v) => set("timeWindow", v)}
                  />
                  <SegmentedControl label="Zoom" options={["1x", "2x", "4x", "8x"]} index={[1, 2, 4, 8].indexOf(d.waveZoom)} onChange={(i) => set("waveZoom", [1, 2, 4, 8][i])} />
                  <Toggle on={d.trigger} onChange={(on) => set("trigger", on)}>
                    Trigger
                  </Toggle>
                  {displayFocusToggle("wave")}
                </div>
                <WaveView view={d.waveView} zoom={d.waveZoom} hold={d.hold} />
              </section>
            )}
          </div>
        )}
        {(visible.space || visible.stage) && (
          <div className="displays__column">
            {visible.space && (
              <section className="pane pane--space" aria-label="Space">
                <div className="toolbar">
                  <HelpInfo id="space" />
                  <h3 className="pane__title">Space</h3>
                  <SegmentedControl
                    label="Space"
                    options={SPACE_PRESETS.map((x) => x.label)}
                    index={presetIndex(d.spaceRange)}
                    onChange={(i) => set("spaceRange", SPACE_PRESETS[i].range)}
                  />
                  <Toggle on={d.showGuide} onChange={(on) => set("showGuide", on)}>
                    Guide
                  </Toggle>
                  <Toggle on={d.showCrowd} onChange={(on) => set("showCrowd", on)}>
                    Crowd
                  </Toggle>
                  {displayFocusToggle("space")}
                </div>
                <SpaceView
                  showGuide={d.showGuide}
                  showRef={d.showRef}
                  showCrowd={d.showCrowd}
                  refIsPeer={refIsPeer}
                  hold={d.hold}
                  hoverHz={d.hoverHz}
                  onHover={onHover}
                  hiddenPeers={d.hiddenPeers}
                  range={d.spaceRange}
                  onRange={onSpaceRange}
                  bus={mixBus}
                />
              </section>
            )}
            {visible.stage && (
              <section className="pane pane--stage" aria-label="Stage">
                <div className="toolbar">
                  <HelpInfo id="stage" />
                  <h3 className="pane__title">Stage</h3>
                  <span className="pane__note">who is forward, who is back, and whether they sit in one place</span>
                </div>
                <StageView hiddenPeers={d.hiddenPeers} overlaySnaps={d.overlaySnaps} hold={d.hold} />
              </section>
            )}
          </div>
        )}
      </div>
    </Card>
  );
}
