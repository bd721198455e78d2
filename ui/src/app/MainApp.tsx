import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { initialisationVersion } from "../bridge/backend";
import { subscribeToFrames } from "../bridge/events";
import {
  debugDump,
  debugOpen,
  getInfo,
  getPeers,
  liveStatus,
  livePing,
  setAnalyser,
  setPeerSettings,
  setScope,
  traceLine,
  type Info,
} from "../bridge/native";
import type { LinkStatus } from "../bridge/liveRecords";
import type { PeersState } from "../bridge/frames";
import { useAllParams } from "../bridge/paramHooks";
import { STORAGE_KEYS, storedChoice, urlChoice, urlLayout, writeStored } from "../bridge/storage";
import { beatGate, selectPeers, useSpectrumSelector } from "../bridge/stores";
import { AnalyserCard } from "../analyser/AnalyserCard";
import { PhaseMeters } from "../analyser/PhaseMeters";
import { setShownTab } from "../render/renderStats";
import { AlteringNotice } from "./AlteringNotice";
import { Card, NotYet } from "./Card";
import { analyserSettings, initialDisplayState, scopeSettings, type DisplayState } from "./displayState";
import { debugNoteFor, debugPageState, isDebugShortcut, type DebugNote } from "./debugReport";
import { HostCostReadout } from "./HostCostReadout";
import { TabBar } from "./TabBar";
import { applyTheme, initialTheme, type ThemeId } from "./themes";
import { TransportReadout } from "./TransportReadout";
import { TAB_IDS, TABS, type CardId, type TabId } from "./workspace";

const PING_MS = 6000;
const DEBUG_NOTE_MS = 12000;

function initialTab(): TabId {
  return urlChoice("tab", TAB_IDS) ?? storedChoice(STORAGE_KEYS.tab, TAB_IDS) ?? "analyser";
}

/** The version shown: the editor's answer, else the value the editor handed the page, else "dev". */
export function versionText(info: Info | null): string {
  const v = info?.version;
  return typeof v === "string" && v ? v : (initialisationVersion() ?? "dev");
}

export function MainApp() {
  const params = useAllParams();
  const [layout] = useState(urlLayout);
  const [tab, setTab] = useState<TabId>(initialTab);
  const [cardFocus, setCardFocus] = useState<CardId | null>(null);
  const [theme] = useState<ThemeId>(initialTheme);
  const [display, setDisplay] = useState<DisplayState>(initialDisplayState);
  const [peersState, setPeersState] = useState<PeersState | null>(null);
  const [info, setInfo] = useState<Info | null>(null);
  const [live, setLive] = useState<LinkStatus | null>(null);
  const [debugNote, setDebugNote] = useState<DebugNote | null>(null);
  const framePeers = useSpectrumSelector(selectPeers);
  const peersShown = framePeers.length > 0 ? framePeers : (peersState?.peers ?? []);
  const scenarioIndex = params.combos.simulate.index;
  const scenarioName = params.combos.simulate.choices[scenarioIndex] ?? "Off";

  useEffect(() => setShownTab(layout === "tabs" ? tab : layout), [layout, tab]);

  // Start-up work, in this order; each reruns when its inputs change.
  useEffect(() => applyTheme(theme), [theme]);

  const analyser = analyserSettings(display);
  const analyserKey = JSON.stringify(analyser);
  useEffect(() => setAnalyser(JSON.parse(analyserKey)), [analyserKey]);

  useEffect(() => subscribeToFrames(), []);

  useEffect(() => beatGate.setGate(display.beatGate > 0 ? display.beatGate : null), [display.beatGate]);
  const scopeKey = JSON.stringify(scopeSettings(display));
  useEffect(() => setScope(JSON.parse(scopeKey)), [scopeKey]);
  useEffect(() => traceLine(`beat gate ${display.beatGate > 0 ? display.beatGate : "free"}`), [display.beatGate]);

  useEffect(() => {
    let alive = true;
    void getPeers().then((state) => alive && state && setPeersState(state));
    return () => {
      alive = false;
    };
  }, []);

  const peerNames = peersShown.map((p) => p.name).join("\u0000");
  const peerSettingsKey = JSON.stringify({
    showPeers: display.showPeers,
    crowd: display.showCrowd,
    peerFilter: display.hiddenPeers.length > 0 ? peersShown.map((p) => p.name).filter((n) => !display.hiddenPeers.includes(n)) : null,
    overlaySnapshots: display.overlaySnaps,
    peerNames,
  });
  useEffect(() => {
    const { peerNames: _names, ...settings } = JSON.parse(peerSettingsKey);
    setPeerSettings(settings);
  }, [peerSettingsKey]);

  useEffect(() => {
    let alive = true;
    const ping = () => void livePing().then((s) => alive && s && setLive(s));
    void liveStatus().then((s) => {
      if (!alive) return;
      if (s) setLive(s);
      ping();
    });
    const timer = setInterval(ping, PING_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  // The latest state for the debug report, read when the shortcut fires.
  const latest = useRef({ display, cardFocus, scenarioIndex, theme, live });
  latest.current = { display, cardFocus, scenarioIndex, theme, live };
  const noteTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const saveDebugReport = useCallback(async () => {
    const s = latest.current;
    const page = debugPageState({
      display: s.display,
      cardFocus: s.cardFocus,
      scenarioIndex: s.scenarioIndex,
      theme: s.theme,
      liveConnected: Boolean(s.live?.connected),
      selfIsBus: false,
    });
    const reply = await debugDump(page);
    setDebugNote(debugNoteFor(reply));
    clearTimeout(noteTimer.current);
    noteTimer.current = setTimeout(() => setDebugNote(null), DEBUG_NOTE_MS);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isDebugShortcut(e)) {
        e.preventDefault();
        void saveDebugReport();
      } else if (e.key === "Escape" && latest.current.cardFocus !== null) {
        setCardFocus(null);
        setDisplay((d) => ({ ...d, displayFocus: null }));
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      clearTimeout(noteTimer.current);
    };
  }, [saveDebugReport]);

  useEffect(() => traceLine(`scenario ${scenarioName}`), [scenarioName]);

  useEffect(() => {
    let alive = true;
    void getInfo().then((i) => alive && setInfo(i));
    return () => {
      alive = false;
    };
  }, []);

  const chooseTab = (id: TabId) => {
    setTab(id);
    writeStored(STORAGE_KEYS.tab, id);
  };

  const focusFor = (id: CardId) =>
    layout === "tabs"
      ? undefined
      : {
          focused: cardFocus === id,
          onToggle: () => {
            setDisplay((d) => ({ ...d, displayFocus: null }));
            setCardFocus((f) => (f === id ? null : id));
          },
        };

  const cards: Record<TabId, () => ReactElement> = {
    analyser: () => (
      <AnalyserCard
        key="analyser"
        display={display}
        setDisplay={setDisplay}
        layout={layout}
        params={params}
        self={peersState?.self ?? null}
        focus={focusFor("analyser")}
        onDisplayFocus={(name) => {
          setDisplay((d) => ({ ...d, displayFocus: name }));
          if (layout !== "tabs") setCardFocus(name ? "analyser" : null);
        }}
      />
    ),
    loudness: () => (
      <Card key="loudness" title="Loudness" help="loudness" className="card--loudness" focus={focusFor("loudness")}>
        <NotYet what="Loudness, true peak and the loudness history" />
      </Card>
    ),
    key: () => (
      <Card key="key" title="Key" help="key" className="card--key" focus={focusFor("key")}>
        <NotYet what="Key detection" />
      </Card>
    ),
    depth: () => (
      <Card key="depth" title="Depth" help="depth" className="card--depth" focus={focusFor("depth")}>
        <NotYet what="The depth reading, returns and EQ advice" />
      </Card>
    ),
    phase: () => (
      <Card key="phase" title="Phase" help="phase" className="card--phase" focus={focusFor("phase")}>
        <PhaseMeters />
        <NotYet what="The comparison with the reference, the low-end experiments and the phase tools" />
      </Card>
    ),
    bands: () => (
      <Card key="bands" title="Bands" help="bands" className="card--bands" focus={focusFor("bands")}>
        <NotYet what="The listen bands, trouble spots, sweep and crossover" />
      </Card>
    ),
    assistant: () => (
      <Card key="assistant" title="Assistant" className="card--assistant">
        <NotYet what="The mix assistant" />
      </Card>
    ),
  };

  let main: ReactElement;
  if (layout === "tabs") {
    main = (
      <main className="main main--tabs">
        <div className="tabpanel" role="tabpanel" id={`ks-panel-${tab}`} aria-labelledby={`ks-tab-${tab}`}>
          {cards[tab]()}
        </div>
      </main>
    );
  } else if (cardFocus) {
    main = <main className={`main main--${layout} main--card-focus`}>{cards[cardFocus]()}</main>;
  } else {
    main = (
      <main className={`main main--${layout}`}>
        {cards.analyser()}
        <div className={layout === "grid" ? "column" : "rail"}>
          {cards.phase()}
          {cards.loudness()}
          {cards.key()}
          {cards.depth()}
        </div>
        {cards.bands()}
      </main>
    );
  }

  return (
    <div className={`app app--${layout}`} data-version={versionText(info)}>
      <header className="header header--3">
        <div className="header__left">
          <img className="header__logo" src="./kestrine-head.png" alt="Quorvell" draggable={false} />
          <div className="header__brand">
            <span className="header__name">Kestrine</span>
            <span className="header__maker">Quorvell</span>
          </div>
          <TransportReadout />
        </div>
        <div className="header__centre">
          {layout === "tabs" && <TabBar tabs={TABS} value={tab} onChange={chooseTab} label="Workspace" idPrefix="ks" />}
        </div>
        <div className="header__right">
          <AlteringNotice params={params} />
          <HostCostReadout />
        </div>
        {debugNote && (
          <div className="debug-note" role="status">
            <span>{debugNote.text}</span>
            {debugNote.dir && (
              <>
                <span className="debug-note__dir">{debugNote.dir}</span>
                <button type="button" onClick={() => debugOpen(debugNote.dir)}>
                  Open folder
                </button>
              </>
            )}
          </div>
        )}
      </header>
      {main}
    </div>
  );
}
