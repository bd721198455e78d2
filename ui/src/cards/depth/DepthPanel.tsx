import { useMemo } from "react";
import { useComboParam, useSliderParam } from "../../bridge/paramHooks";
import { selectSnapshotState, useSpectrumSelector } from "../../bridge/stores";
import { depthReading, depthWord, type DepthReading } from "../../measures/depth";
import { widthOf } from "../../measures/panWidth";
import { BANDS } from "../../measures/spectrumPoints";
import { competingZones } from "../../measures/zones";
import { useDisplayState } from "../../kit/analyserState";
import { leadText, rangeText, shareFill, zoneCut, zoneRangeText } from "./depthLogic";
import { useDepthInputs } from "./depthInputs";
import { zoneRows } from "./zoneRows";

const pct = (v: number) => `${(Math.min(1, Math.max(0, v)) * 100).toFixed(1)}%`;
const CUT_MODE = 3;

export function DepthPanel() {
  const { m, s } = useDepthInputs();
  const snapshots = useSpectrumSelector(selectSnapshotState);
  const display = useDisplayState();
  const freq = useSliderParam("band.freq");
  const q = useSliderParam("band.q");
  const mode = useComboParam("band.mode");
  const refActive = m.refActive || m.refSource === "snapshot";

  const own = useMemo(
    () =>
      s &&
      depthReading({
        spectrum: s.avg,
        sampleRate: s.sampleRate,
        block: s.block,
        left: s.spaceL,
        right: s.spaceR,
        spaceBlock: s.spaceBlock,
        peak: Math.max(m.peakL, m.peakR),
        rms: Math.max(m.rmsL, m.rmsR),
      }),
    [s, m.peakL, m.peakR, m.rmsL, m.rmsR],
  );
  const ref = useMemo(
    () =>
      s && refActive && s.ref
        ? depthReading({ spectrum: s.ref, sampleRate: s.sampleRate, block: s.block, left: s.spaceRefL, right: s.spaceRefR, spaceBlock: s.spaceBlock, peak: m.refPeak, rms: m.refRms })
        : null,
    [s, refActive, m.refPeak, m.refRms],
  );
  const ticked = useMemo(() => {
    const out: { name: string; reading: DepthReading }[] = [];
    for (const t of s?.snapshotTraces ?? []) {
      if (!display.overlaySnaps.includes(t.name)) continue;
      const entry = snapshots.list.find((e) => e.name === t.name);
      if (!entry || !s) continue;
      const reading = depthReading({ spectrum: t.avg, sampleRate: s.sampleRate, block: s.block, peak: entry.peak, rms: entry.rms, width: widthOf(t.bandsL, t.bandsR, BANDS) });
      if (reading) out.push({ name: t.name, reading });
    }
    return out;
  }, [s, display.overlaySnaps, snapshots.list]);
  const allZones = useMemo(() => (s && refActive && s.ref ? competingZones(s.avg, s.ref, s.sampleRate / s.block) : []), [s, refActive]);
  const { rows: zones, note: zonesNote } = zoneRows(allZones, { mainRms: Math.max(m.rmsL, m.rmsR), refRms: m.refRms });

  const scores = ticked.map((t) => t.reading.score);
  const lo = scores.length ? Math.min(...scores) : 0;
  const hi = scores.length ? Math.max(...scores) : 0;
  const top = zones[0]?.sharedDb ?? 0;

  const cut = (z: (typeof zones)[number]) => {
    const c = zoneCut(z);
    freq.setValue(c.hz);
    q.setValue(c.q);
    mode.setIndex(CUT_MODE);
  };

  return (
    <div className="depth">
      <div className="depth__strip" title="Bright, punchy, narrow and airy reads as close. Dull, smeared, wide and dark reads as far.">
        <span className="depth__end">Back</span>
        <div className="depth__track">
          {ticked.length > 0 && (
            <div
              className="depth__refs"
              style={{ left: pct(lo), width: pct(Math.max(0.02, hi - lo)) }}
              title={ticked.map((t) => `${t.name}: ${depthWord(t.reading.score)}`).join("\n")}
            >
              {ticked.length} refs
            </div>
          )}
          {own && <div className="depth__marker depth__marker--main" style={{ left: pct(own.score) }}>Main · {depthWord(own.score)}</div>}
          {ref && <div className="depth__marker depth__marker--ref" style={{ left: pct(ref.score) }}>Ref · {depthWord(ref.score)}</div>}
        </div>
        <span className="depth__end">Front</span>
      </div>
      {own ? (
        <ul className="depth__cues">
          {own.cues.map((cue, i) => {
            const refCue = ref?.cues[i];
            const others = ticked.map((t) => t.reading.cues[i]);
            const tail = refCue ? ` · ref ${refCue.value}` : others.length > 0 ? ` · refs ${rangeText(others.map((c) => c.value))}` : "";
            const oLo = others.length ? Math.min(...others.map((c) => c.score)) : 0;
            const oHi = others.length ? Math.max(...others.map((c) => c.score)) : 0;
            return (
              <li key={cue.label} className="depth__cue" title={cue.hint}>
                <span className="depth__cue-label">{cue.label}</span>
                <span className="depth__cue-value">
                  <span className="depth__cue-figure">
                    {cue.value}
                    {tail}
                  </span>
                </span>
                <div className="depth__bar">
                  {others.length > 0 && <div className="depth__bar-refs" style={{ left: pct(oLo), width: pct(Math.max(0.01, oHi - oLo)) }} />}
                  <div className="depth__bar-fill" style={{ width: pct(cue.score) }} />
                  {refCue && <div className="depth__bar-ref" style={{ left: pct(refCue.score) }} />}
                </div>
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="depth__empty">play something to read the depth cues</p>
      )}
      <p className="depth__advice">
        To push a track back: roll off highs, soften the attack (compression or reverb), widen it. To bring it forward: keep the top end, keep transients, keep it narrow and dry.
      </p>
      <h3 className="depth__head">Competing zones {refActive ? "· main vs reference, most shared energy first" : "· connect a reference"}</h3>
      {refActive && (
        <div className="depth__zones">
          {zones.map((z, i) => (
            <button key={z.zone} type="button" className={`depth__zone${i === 0 && zones.length >= 2 ? " depth__zone--top" : ""}`} title={`Cut ${z.zone} on this track`} onClick={() => cut(z)}>
              <span className="depth__zone-name">{z.zone}</span>
              <span className="depth__zone-range">
                <span className="depth__zone-figure">{zoneRangeText(z)}</span>
              </span>
              <span className="depth__zone-bar">
                <span style={{ width: pct(shareFill(z.sharedDb, top)) }} />
              </span>
              <span className="depth__zone-lead">
                <span className="depth__zone-figure">{leadText(z)}</span>
              </span>
              <span className="depth__zone-cut">Cut</span>
            </button>
          ))}
          {zonesNote && <p className="depth__zones-note">{zonesNote}</p>}
        </div>
      )}
    </div>
  );
}
