import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactElement } from "react";
import { initialisationVersion } from "../bridge/backend";
import { subscribeToFrames } from "../bridge/events";
import { debugDump, debugOpen, getInfo, traceLine, type Info } from "../bridge/native";
import { selectPlaying, selectRefActive, useMetersSelector, usePeersState } from "../bridge/stores";
import { useAllParams } from "../bridge/paramHooks";
import { STORAGE_KEYS, storedChoice, urlChoice, urlLayout, writeStored } from "../bridge/storage";
import { setShownTab } from "../bridge/renderStats";
import { renameInstance } from "./compare/naming";
import { AlteringNotice } from "./AlteringNotice";
import { AnalyserCard } from "../cards/analyser/AnalyserCard";
import { displayStore, updateDisplay } from "../kit/analyserState";
import { useAnalyserSync } from "../cards/analyser/analyserSync";
import { AssistantCard } from "../cards/assistant/AssistantCard";
import { BandsCard } from "../cards/bands/BandsCard";
import { DepthCard } from "../cards/depth/DepthCard";
import { KeyCard } from "../cards/key/KeyCard";
import { LoudnessCard } from "../cards/loudness/LoudnessCard";
import { feedHistory } from "../cards/loudness/loudnessState";
import { PhaseCard } from "../cards/phase/PhaseCard";
import { debugNoteFor, debugPageState, isDebugShortcut, type DebugNote } from "./debugReport";
import { TabBar } from "./TabBar";
import { SettingsDialog } from "./settings/SettingsDialog";
import { closeSettings, openSettings, sectionOnOpening, settingsOpenStore, type SettingsSection } from "../kit/settingsOpen";
import { applyTheme, initialTheme, themeFromUrl, type ThemeId } from "../kit/themes";
import { TransportReadout } from "./TransportReadout";
import { LiveLinkDialog } from "./live/LiveLinkDialog";
import { LivePill } from "./live/LivePill";
import { useLiveLink } from "./live/useLiveLink";
import { useAutoFindTrack, useMasterTrackName } from "./live/useLiveAutomation";
import { CompareBar } from "./compare/CompareBar";
import { Alerts } from "./alerts/Alerts";
import { jumpFor } from "./alerts/alertRules";
import { isMixBus } from "../kit/compareLogic";
import { TAB_IDS, TABS, type CardId, type TabId } from "./workspace";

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
  // Once opened, the Assistant stays mounted (hidden) on other tabs: a turn that is changing Live
  // must not be dropped halfway because the producer looked at another card.
  const [assistantKept, setAssistantKept] = useState(tab === "assistant");
  useEffect(() => {
    if (tab === "assistant") setAssistantKept(true);
  }, [tab]);
  const [cardFocus, setCardFocus] = useState<CardId | null>(null);
  const [theme, setTheme] = useState<ThemeId>(initialTheme);
  // A theme from the address holds for this visit; one chosen in the settings is stored.
  const [themeIsOneOff, setThemeIsOneOff] = useState(themeFromUrl);
  const chooseTheme = useCallback((id: ThemeId) => {
    setThemeIsOneOff(false);
    setTheme(id);
  }, []);
  const settingsOpen = useSyncExternalStore(settingsOpenStore.subscribe, settingsOpenStore.get);
  const [lastSection, setLastSection] = useState<SettingsSection>("appearance");
  const shownSection = settingsOpen === false ? lastSection : sectionOnOpening(settingsOpen, lastSection);
  // A section asked for by name becomes the one shown; from then on the navigation moves it.
  useEffect(() => {
    if (typeof settingsOpen !== "string") return;
    setLastSection(settingsOpen);
    settingsOpenStore.update(true);
  }, [settingsOpen]);
  const cog = useRef<HTMLButtonElement>(null);
  const [info, setInfo] = useState<Info | null>(null);
  const [liveOpen, setLiveOpen] = useState(false);
  const peersState = usePeersState();
  const nameInstance = useCallback((name: string) => renameInstance(name), []);
  const [debugNote, setDebugNote] = useState<DebugNote | null>(null);
  const scenarioIndex = params.combos.simulate.index;
  const scenarioName = params.combos.simulate.choices[scenarioIndex] ?? "Off";

  useEffect(() => setShownTab(layout === "tabs" ? tab : layout), [layout, tab]);

  // Start-up work, in this order; each reruns when its inputs change.
  useEffect(() => applyTheme(theme, !themeIsOneOff), [theme, themeIsOneOff]);
  useAnalyserSync();
  useEffect(() => subscribeToFrames(), []);
  // The last minute of loudness is kept while other tabs are shown, ready when Loudness opens.
  useEffect(() => feedHistory(), []);
  const liveLink = useLiveLink(liveOpen);
  const live = liveLink.status;
  const liveConnected = Boolean(live?.connected);
  const playing = useMetersSelector(selectPlaying);
  const selfName = peersState?.self?.name ?? null;
  useAutoFindTrack(liveConnected, playing, selfName);
  const masterName = useMasterTrackName(liveConnected);
  const mixBus = isMixBus(selfName ?? "", masterName);

  // The first time a reference is active, the Wave view shows Main against Ref.
  const refActive = useMetersSelector(selectRefActive);
  const switchedWave = useRef(false);
  useEffect(() => {
    if (!refActive || switchedWave.current) return;
    switchedWave.current = true;
    updateDisplay((d) => ({ ...d, waveView: "ref" }));
  }, [refActive]);


  // The latest state for the debug report, read when the shortcut fires.
  const latest = useRef({ cardFocus, scenarioName, theme, live, mixBus });
  latest.current = { cardFocus, scenarioName, theme, live, mixBus };
  const noteTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const saveDebugReport = useCallback(async () => {
    const s = latest.current;
    const page = debugPageState({
      display: displayStore.get(),
      cardFocus: s.cardFocus,
      scenarioName: s.scenarioName,
      theme: s.theme,
      liveConnected: Boolean(s.live?.connected),
      selfIsBus: s.mixBus,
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
      } else if (e.key === "Escape" && (latest.current.cardFocus !== null || displayStore.get().displayFocus !== null)) {
        // A display's Focus in the tabs layout focuses no card, and Escape leaves it too.
        setCardFocus(null);
        updateDisplay((d) => ({ ...d, displayFocus: null }));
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

  const closeLive = useCallback(() => setLiveOpen(false), []);

  const chooseTab = (id: TabId) => {
    setTab(id);
    writeStored(STORAGE_KEYS.tab, id);
  };

  const jumpTo = (where: string) => {
    const j = jumpFor(where);
    if (layout === "tabs") chooseTab(j.tab);
    else setCardFocus(j.card);
    updateDisplay((d) => ({ ...d, displayFocus: j.display }));
  };

  const focusFor = (id: CardId) =>
    layout === "tabs"
      ? undefined
      : {
          focused: cardFocus === id,
          onToggle: () => {
            updateDisplay((d) => ({ ...d, displayFocus: null }));
            setCardFocus((f) => (f === id ? null : id));
          },
        };

  const cards: Record<TabId, () => ReactElement> = {
    analyser: () => (
      <AnalyserCard
        key="analyser"
        layout={layout}
        params={params}
        mixBus={mixBus}
        focus={focusFor("analyser")}
        onDisplayFocus={(name) => {
          updateDisplay((d) => ({ ...d, displayFocus: name }));
          if (layout !== "tabs") setCardFocus(name ? "analyser" : null);
        }}
      />
    ),
    loudness: () => <LoudnessCard key="loudness" focus={focusFor("loudness")} />,
    key: () => <KeyCard key="key" focus={focusFor("key")} />,
    depth: () => (
      <DepthCard key="depth" focus={focusFor("depth")} live={{ connected: liveConnected, instanceName: selfName ?? "" }} />
    ),
    phase: () => (
      <PhaseCard key="phase" focus={focusFor("phase")} live={{ connected: liveConnected, instanceName: selfName ?? "" }} />
    ),
    bands: () => <BandsCard key="bands" focus={focusFor("bands")} layout={layout} />,
    assistant: () => <AssistantCard key="assistant" live={live} />,
  };

  let main: ReactElement;
  if (layout === "tabs") {
    main = (
      <main className="main main--tabs">
        {tab !== "assistant" && (
          <div className="tabpanel" role="tabpanel" id={`ks-panel-${tab}`} aria-labelledby={`ks-tab-${tab}`}>
            {cards[tab]()}
          </div>
        )}
        {(assistantKept || tab === "assistant") && (
          <div
            className="tabpanel"
            role="tabpanel"
            id="ks-panel-assistant"
            aria-labelledby="ks-tab-assistant"
            hidden={tab !== "assistant"}
          >
            {cards.assistant()}
          </div>
        )}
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
          <CompareBar liveConnected={liveConnected} />
        </div>
        <div className="header__centre">
          {layout === "tabs" && <TabBar tabs={TABS} value={tab} onChange={chooseTab} label="Workspace" idPrefix="ks" />}
        </div>
        <div className="header__right">
          <AlteringNotice params={params} />
          <Alerts mixBus={mixBus} simulate={params.combos.simulate} onJump={jumpTo} />
          <LivePill status={live} onOpen={() => setLiveOpen(true)} />
          <button
            ref={cog}
            type="button"
            className="settings-cog"
            aria-label="Settings"
            title="Settings, about and version history"
            onClick={() => openSettings()}
          >
            <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
              <path
                fill="currentColor"
                d="M19.4 13a7.6 7.6 0 0 0 0-2l2.1-1.6-2-3.5-2.5 1a7.4 7.4 0 0 0-1.7-1L15 3.2h-4l-.3 2.7a7.4 7.4 0 0 0-1.7 1l-2.5-1-2 3.5L6.6 11a7.6 7.6 0 0 0 0 2l-2.1 1.6 2 3.5 2.5-1a7.4 7.4 0 0 0 1.7 1l.3 2.7h4l.3-2.7a7.4 7.4 0 0 0 1.7-1l2.5 1 2-3.5zM12 15.5a3.5 3.5 0 1 1 0-7 3.5 3.5 0 0 1 0 7z"
              />
            </svg>
          </button>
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
      {settingsOpen !== false && (
        <SettingsDialog
          section={shownSection}
          onSection={setLastSection}
          onClose={() => {
            setLastSection(shownSection);
            closeSettings();
            cog.current?.focus();
          }}
          theme={theme}
          onTheme={chooseTheme}
          live={live}
          onOpenLive={() => {
            setLastSection(shownSection);
            closeSettings();
            setLiveOpen(true);
          }}
          onDebugReport={() => {
            setLastSection(shownSection);
            closeSettings();
            void saveDebugReport();
          }}
          info={info}
          version={versionText(info)}
        />
      )}
      {liveOpen && (
        <LiveLinkDialog
          status={live}
          instanceName={peersState?.self?.name ?? ""}
          onClose={closeLive}
          refresh={liveLink.refresh}
          take={liveLink.take}
          name={nameInstance}
        />
      )}
    </div>
  );
}
