// The project page: where this set is saved, its folders, and the two notes files.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { openProjectFolder, readProjectFileChecked, useSetLocation, writeProjectFileChecked, type Scope } from "../../bridge/project";
import { normaliseNotes, saveNotes } from "./notesSave";
import { folderFact, NOTES_TEXTS } from "./settingsTexts";

const NOTES_FILE = "notes.md";

/** `set`: the set the notes were read from, named again by every save so they land nowhere else. */
type Load = { phase: "off" } | { phase: "loading" } | { phase: "failed" } | { phase: "ready"; loaded: string; set: string | undefined };
type Line = { text: string; warn: boolean; theirs?: string } | null;

interface NotesEditorProps {
  scope: Scope;
  title: string;
  hint: string;
  enabled: boolean;
  /** Loads again when this changes (another set's folder). */
  source: string;
  /** The set these notes belong to (its .als path); none for notes every set shares. */
  set?: string;
  /** What the line says while there is nowhere to keep these notes. */
  offText: string;
}

function NotesEditor({ scope, title, hint, enabled, source, set, offText }: NotesEditorProps) {
  const id = useId();
  const [load, setLoad] = useState<Load>({ phase: "off" });
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const [line, setLine] = useState<Line>(null);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    // A save still running belongs to the folder before: its answer is dropped, so it must not
    // leave Save held down here.
    setSaving(false);
    setLine(null);
    setText("");
    if (!enabled) {
      setLoad({ phase: "off" });
      return;
    }
    setLoad({ phase: "loading" });
    void readProjectFileChecked(scope, NOTES_FILE, set).then((read) => {
      if (generation.current !== mine) return;
      if (!read.ok) {
        // Never an empty editor in place of notes that exist but could not be read: a save would erase them.
        setLoad({ phase: "failed" });
        setLine({ text: `${NOTES_TEXTS.readFailed} ${read.error}`.trim(), warn: true });
        return;
      }
      const loaded = normaliseNotes(read.text ?? "");
      setText(loaded);
      setLoad({ phase: "ready", loaded, set });
    });
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: the newest value is the one to move on
      generation.current++;
    };
  }, [scope, enabled, source, set]);

  const ready = load.phase === "ready";
  // Nowhere to keep them yet: the field must not look as if it took typing.
  const off = load.phase === "off";
  const unchanged = ready && text === load.loaded;

  const save = useCallback(async () => {
    if (load.phase !== "ready") return;
    const mine = generation.current;
    setSaving(true);
    const outcome = await saveNotes(
      load.loaded,
      text,
      () => readProjectFileChecked(scope, NOTES_FILE, load.set),
      (t) => writeProjectFileChecked(scope, NOTES_FILE, t, load.set),
    );
    if (generation.current !== mine) return;
    setSaving(false);
    if (outcome.kind === "saved") {
      setLoad({ phase: "ready", loaded: text, set: load.set });
      setLine({ text: NOTES_TEXTS.saved, warn: false });
    } else if (outcome.kind === "changed") {
      setLine({ text: outcome.message, warn: true, theirs: outcome.theirs });
    } else {
      setLine({ text: outcome.message, warn: true });
    }
  }, [load, text, scope]);

  const loadTheirs = (theirs: string) => {
    setText(theirs);
    setLoad((l) => (l.phase === "ready" ? { ...l, loaded: theirs } : l));
    setLine(null);
  };

  return (
    <div className={`notes notes--${scope}`}>
      <label className="notes__title" htmlFor={id}>
        {title}
      </label>
      <textarea
        id={id}
        className={off ? "notes__text notes__text--off" : "notes__text"}
        rows={5}
        value={text}
        placeholder={off ? offText : hint}
        disabled={!ready}
        aria-disabled={!ready}
        readOnly={!ready}
        aria-busy={load.phase === "loading"}
        onChange={(e) => {
          setText(e.target.value);
          if (line && !line.theirs) setLine(null);
        }}
      />
      <div className="notes__foot">
        <button type="button" className="button" disabled={!ready || unchanged || saving} onClick={() => void save()}>
          Save
        </button>
        {line?.theirs !== undefined && (
          <button type="button" className="button" onClick={() => loadTheirs(line.theirs ?? "")}>
            Load theirs
          </button>
        )}
        <span className={line?.warn || off ? "notes__line notes__line--warn" : "notes__line"} role="status">
          {line ? line.text : off ? offText : hint}
        </span>
      </div>
    </div>
  );
}

export function ProjectPage() {
  const { location, refresh, choose } = useSetLocation();
  const folder = folderFact(location);
  const located = location !== null;
  const hasFolder = Boolean(location?.folder);
  return (
    <div className="project">
      <dl className="settings__facts">
        <dt>This set</dt>
        <dd>{location?.name || "–"}</dd>
        <dt>Folder</dt>
        <dd className={folder.warn ? "settings__warn" : undefined}>{folder.text}</dd>
      </dl>
      <div className="settings__buttons">
        <button type="button" className="button" disabled={!located} onClick={refresh}>
          Find again
        </button>
        <button type="button" className="button" disabled={!located} onClick={choose}>
          Choose the set…
        </button>
        <button type="button" className="button" title="Open this set's .quorvell folder" disabled={!hasFolder} onClick={() => openProjectFolder("project")}>
          Open .quorvell
        </button>
        <button type="button" className="button" title="Open the global Quorvell folder" disabled={!located} onClick={() => openProjectFolder("global")}>
          Open global
        </button>
      </div>
      <NotesEditor
        scope="project"
        title="Notes for this project"
        hint="The track, its references, what it needs. Kept in .quorvell/notes.md beside the set."
        enabled={hasFolder}
        source={location?.folder ?? ""}
        set={location?.als ?? ""}
        offText={NOTES_TEXTS.noSetYet}
      />
      <NotesEditor
        scope="global"
        title="Notes for every project"
        hint="Your style, your chain, what you always want. Kept in Quorvell/global/notes.md."
        enabled={located}
        source=""
        offText={NOTES_TEXTS.noPlugin}
      />
      <p className="settings__hint">
        Beside the set, .quorvell also keeps each assistant&apos;s chat as a readable copy, and Veltrane&apos;s working key. The chats are saved in the set too.
      </p>
    </div>
  );
}
