// The dialog that installs the Remote Script, says how to switch it on, tests the link, finds
// this instance's track, names the instance after a track and changes the port.
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { FindTrackResult, LinkStatus, LiveTrack, TestResult } from "../../bridge/liveRecords";
import { liveFindTrack, liveInstall, liveSetPort, liveTest } from "../../bridge/native";
import type { Renamed } from "../compare/naming";
import { findNote, installFolder, installNote, installState, NO_ANSWER, pillState, portFrom, stateLine, testText, type Note } from "./liveTexts";

export interface LiveLinkDialogProps {
  status: LinkStatus | null;
  instanceName: string;
  onClose(): void;
  refresh(): void;
  take(status: LinkStatus | null): void;
  /** Names this instance (after a Live track); resolves with what the editor made of it. */
  name(name: string): Promise<Renamed>;
}

/** A field that follows its source until the user edits it. */
function useFollowingField(source: string): [string, (value: string) => void] {
  const [edited, setEdited] = useState<string | null>(null);
  return [edited ?? source, setEdited];
}

function NoteLine({ note }: { note: Note }) {
  return <p className={note.ok ? "live__note" : "live__note live__note--error"}>{note.text}</p>;
}

export function LiveLinkDialog({ status, instanceName, onClose, refresh, take, name }: LiveLinkDialogProps) {
  const [folder, setFolder] = useFollowingField(status?.scriptDir ?? "");
  const [portField, setPortField] = useFollowingField(status ? String(status.port) : "");
  const [installing, setInstalling] = useState(false);
  const [installed, setInstalled] = useState<Note | null>(null);
  const [testing, setTesting] = useState(false);
  const [test, setTest] = useState<TestResult | null>(null);
  const [finding, setFinding] = useState(false);
  const [found, setFound] = useState<Note | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => {
      alive.current = false;
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  const install = async () => {
    setInstalling(true);
    const reply = await liveInstall(installFolder(folder, status));
    if (!alive.current) return;
    setInstalling(false);
    setInstalled(installNote(reply));
    take(reply);
  };

  const runTest = async () => {
    setTesting(true);
    const result = (await liveTest()) ?? failedTest();
    if (!alive.current) return;
    setTesting(false);
    setTest(result);
    refresh();
  };

  const findTrack = async () => {
    setFinding(true);
    const result: FindTrackResult = (await liveFindTrack()) ?? { ok: false, best: "", confident: false, samples: 0, candidates: [], error: NO_ANSWER };
    if (!alive.current) return;
    const { rename } = findNote(result);
    const renamed = rename ? await name(rename) : null;
    if (!alive.current) return;
    setFinding(false);
    setFound(findNote(result, renamed).note);
  };

  const applyPort = () => {
    const port = portFrom(portField);
    if (port === null) return;
    void liveSetPort(port).then((reply) => {
      take(reply);
      refresh();
    });
  };

  const state = pillState(status);
  const notMac = status !== null && status.platform !== "macos";
  return (
    <div className="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog live" role="dialog" aria-modal="true" aria-label="Ableton Live link">
        <header className="dialog__head">
          <div>
            <h2 className="dialog__title">Ableton Live link</h2>
            <p className="dialog__lead">
              Kestrine can read your Live set: track names, the devices on each track, meters and the transport. It talks to a
              small script that runs inside Live on this computer. Nothing leaves the machine.
            </p>
          </div>
          <button type="button" className="dialog__close" onClick={onClose}>
            Close
          </button>
        </header>

        <p className={state === "on" ? "live__state live__state--on" : "live__state"} role="status">
          <span className="pill__dot" aria-hidden="true" />
          {stateLine(status)}
        </p>

        <Step title="Install the script">
          <p>It goes into Live&apos;s User Library, under Remote Scripts, as a folder called KestrineLive.</p>
          <div className="live__row">
            <label className="live__field">
              <span>Remote Scripts folder</span>
              <input type="text" spellCheck={false} value={folder} onChange={(e) => setFolder(e.target.value)} />
            </label>
            <button type="button" className="button button--primary" disabled={installing} onClick={() => void install()}>
              {installing ? "Installing…" : status?.installed ? "Install again" : "Install"}
            </button>
          </div>
          {installed ? <NoteLine note={installed} /> : <p className="live__note">{installState(status, folder)}</p>}
        </Step>

        <Step title="Switch it on in Live">
          <p>
            Restart Live after installing. Open <b>{notMac ? "Preferences" : "Settings"}</b>, then <b>Tempo &amp; MIDI</b> (
            <b>Link, Tempo &amp; MIDI</b> on Live 11). In an empty <b>Control Surface</b> row choose <b>KestrineLive</b>, and set
            its <b>Input</b> and <b>Output</b> to <b>None</b>. Leave your controllers&apos; rows as they are.
          </p>
        </Step>

        <Step title="Test">
          <div className="live__row">
            <button type="button" className="button button--primary" disabled={testing} onClick={() => void runTest()}>
              {testing ? "Asking Live…" : "Test the link"}
            </button>
            <button
              type="button"
              className="button"
              disabled={finding}
              title="Play the set. For a few seconds Kestrine compares its own level with every Live track that carries it, and names this instance after the closest match."
              onClick={() => void findTrack()}
            >
              {finding ? "Listening…" : "Find my track"}
            </button>
          </div>
          {test && <NoteLine note={{ ok: test.ok, text: testText(test) }} />}
          {found && <NoteLine note={found} />}
          {test?.ok && (
            <TrackTable
              tracks={[...test.tracks, ...test.returns, ...(test.master ? [test.master] : [])]}
              instanceName={instanceName}
              onPick={(track) =>
                void name(track.name).then((renamed) => {
                  if (!alive.current) return;
                  if (renamed.landed) onClose();
                  else setFound({ ok: false, text: renamed.why });
                })
              }
            />
          )}
        </Step>

        <details className="live__advanced">
          <summary>Advanced</summary>
          <div className="live__row">
            <label className="live__field live__field--port">
              <span>Port</span>
              <input
                type="text"
                inputMode="numeric"
                value={portField}
                onChange={(e) => setPortField(e.target.value.replace(/\D/g, ""))}
              />
            </label>
            <button type="button" className="button" onClick={applyPort}>
              Apply
            </button>
          </div>
          <p className="live__note">Default 9878. Set KESTRINE_LIVE_PORT in Live&apos;s environment to match if you change it.</p>
          {status && !status.connected && status.lastError && <NoteLine note={{ ok: false, text: `Last error: ${status.lastError}` }} />}
        </details>
      </div>
    </div>
  );
}

function failedTest(): TestResult {
  return { ok: false, rttMs: 0, error: NO_ANSWER, liveVersion: "", tempo: 0, sigNum: 4, sigDen: 4, playing: false, tracks: [], returns: [], master: null };
}

function Step({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="live__step" aria-label={title}>
      <h3 className="live__step-title">{title}</h3>
      {children}
    </section>
  );
}

function TrackTable({ tracks, instanceName, onPick }: { tracks: LiveTrack[]; instanceName: string; onPick(track: LiveTrack): void }) {
  return (
    <table className="live__tracks">
      <caption>Tracks in the set. A Kestrine tag marks tracks that have this plug-in. Pick the track this instance sits on to name it after the track.</caption>
      <thead>
        <tr>
          <th scope="col">Track</th>
          <th scope="col">Type</th>
          <th scope="col">Devices</th>
          <th scope="col">
            <span className="visually-hidden">Name this instance</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {tracks.map((t) => {
          const ours = t.devices.some((d) => d.kestrine);
          const devices = t.devices.map((d) => d.name).join(", ");
          const me = t.name === instanceName;
          return (
            <tr key={`${t.kind}:${t.index}`} className={ours ? "live__track live__track--ks" : "live__track"}>
              <td>
                <span className="live__swatch" style={{ background: t.colour }} aria-hidden="true" />
                {t.name}
                {t.muted && <span className="tag">muted</span>}
                {ours && <span className="tag tag--ks">Kestrine</span>}
              </td>
              <td>{t.kind === "track" ? (t.type ?? "track") : t.kind}</td>
              <td title={devices || undefined}>{devices || "none"}</td>
              <td>
                <button type="button" className={me ? "button button--on" : "button"} disabled={me} onClick={() => onPick(t)}>
                  {me ? "This is me" : "I'm on this"}
                </button>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
