// The Compare menu: the reference (side-chain, another instance, a snapshot) and what else is
// overlaid on the spectrum and in Crowd; snapshots can be renamed and deleted from here.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Peer, RefSource, SnapshotState } from "../../bridge/frames";
import { snapshotDeleteChecked, snapshotRenameChecked } from "../../bridge/native";
import { updateDisplay, useDisplayState } from "../../kit/analyserState";
import { snapshotColour } from "../../kit/colours";
import {
  choiceLabel,
  deleteWhy,
  MENU_RENAME_LIMIT,
  referenceNote,
  RENAME_ANSWER_MS,
  renameAllowed,
  renameUnansweredWhy,
  renameWhy,
  type Choice,
} from "../../kit/compareLogic";
import { fixed } from "../../kit/numberText";
import { firstCharacters } from "../../kit/characters";

export interface CompareMenuProps {
  value: Choice;
  source: RefSource;
  peers: Peer[];
  snapshots: SnapshotState;
  onChoose(choice: Choice): void;
}

export function CompareMenu({ value, source, peers, snapshots, onChoose }: CompareMenuProps) {
  const [open, setOpen] = useState(false);
  const display = useDisplayState();
  const panel = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const listed = snapshots.list.map((e) => e.name);
  const overlays = display.overlaySnaps.filter((n) => listed.includes(n));
  const count = peers.filter((p) => !display.hiddenPeers.includes(p.name)).length + overlays.length;

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!panel.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    const onKey = (e: globalThis.KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("pointerdown", onPointer);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const choices: { value: Choice; label: string; hint: string; swatch?: string }[] = [
    { value: "", label: "Sidechain", hint: "the Reference input routed in your DAW" },
    ...peers.map((p) => ({ value: `peer:${p.name}`, label: p.name, hint: "another Kestrine instance, audio aligned to the transport", swatch: p.colour })),
    ...listed.map((n) => ({ value: `snap:${n}`, label: n, hint: "saved snapshot: spectrum, Space and loudness, no audio", swatch: snapshotColour(listed, n) })),
  ];
  if (!choices.some((c) => c.value === value)) choices.push({ value, label: `${choiceLabel(value).replace(/^◎ /, "")} (missing)`, hint: "not loaded right now" });

  const setOverlay = (name: string, on: boolean) =>
    updateDisplay((d) => ({ ...d, overlaySnaps: on ? [...d.overlaySnaps.filter((n) => n !== name), name] : d.overlaySnaps.filter((n) => n !== name) }));
  const setPeerShown = (name: string, shown: boolean) =>
    updateDisplay((d) => ({ ...d, hiddenPeers: shown ? d.hiddenPeers.filter((n) => n !== name) : [...d.hiddenPeers, name] }));

  return (
    <span className="compare-menu">
      <button
        ref={button}
        type="button"
        className="button compare-menu__button"
        aria-label="Compare: reference and overlays"
        title="Pick the reference and anything else to overlay"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="compare-menu__prefix">Compare</span>
        <span className="fit-text">
          {choiceLabel(value)}
          {count > 0 && ` +${count}`}
        </span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div ref={panel} className="compare-menu__panel" role="dialog" aria-label="Compare">
          <section>
            <h3>
              Reference <small>{referenceNote(source)}</small>
            </h3>
            <div role="radiogroup" aria-label="Reference source">
              {choices.map((c) => (
                <label key={c.value} className="compare-menu__choice">
                  <input type="radio" name="reference" checked={c.value === value} onChange={() => onChoose(c.value)} />
                  {c.swatch && <span className="swatch" style={{ background: c.swatch }} aria-hidden="true" />}
                  {c.label} <small>{c.hint}</small>
                </label>
              ))}
            </div>
          </section>
          <section>
            <h3>
              Also show <small>on the spectrum and in Crowd</small>
            </h3>
            {listed.length >= 2 && (
              <p className="compare-menu__links">
                <button type="button" className="link" onClick={() => updateDisplay((d) => ({ ...d, overlaySnaps: [...listed] }))}>
                  All references
                </button>
                <button type="button" className="link" disabled={overlays.length === 0} onClick={() => updateDisplay((d) => ({ ...d, overlaySnaps: [] }))}>
                  None
                </button>
                <small>two or more draw an envelope</small>
              </p>
            )}
            {peers.length === 0 && listed.length === 0 && <p>Add Kestrine to another track, or take a snapshot.</p>}
            {peers.map((p) => (
              <label key={`peer:${p.id}:${p.name}`} className="compare-menu__row" title="another Kestrine instance">
                <input type="checkbox" checked={!display.hiddenPeers.includes(p.name)} onChange={(e) => setPeerShown(p.name, e.target.checked)} />
                <span className="swatch" style={{ background: p.colour }} aria-hidden="true" />
                {p.name}
              </label>
            ))}
            {snapshots.list.map((entry) => (
              <SnapshotRow
                key={entry.name}
                name={entry.name}
                lufsI={entry.lufsI}
                colour={snapshotColour(listed, entry.name)}
                ticked={display.overlaySnaps.includes(entry.name)}
                onTick={(on) => setOverlay(entry.name, on)}
                onRenamed={(newName) => updateDisplay((d) => ({ ...d, overlaySnaps: d.overlaySnaps.map((n) => (n === entry.name ? newName : n)) }))}
                onDeleted={() => setOverlay(entry.name, false)}
                list={snapshots}
              />
            ))}
          </section>
        </div>
      )}
    </span>
  );
}

interface SnapshotRowProps {
  name: string;
  lufsI: number;
  colour: string;
  ticked: boolean;
  list: SnapshotState;
  onTick(on: boolean): void;
  onRenamed(newName: string): void;
  onDeleted(): void;
}

function SnapshotRow({ name, lufsI, colour, ticked, list, onTick, onRenamed, onDeleted }: SnapshotRowProps) {
  const [renaming, setRenaming] = useState(false);
  const [text, setText] = useState(name);
  const [asking, setAsking] = useState(false);
  const [why, setWhy] = useState("");
  const committed = useRef(false);
  // The rename on its way, and the wait after which the row says it has not been answered.
  const [pending, setPending] = useState<string | null>(null);
  const unanswered = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(unanswered.current), []);

  const commit = () => {
    if (committed.current) return;
    committed.current = true;
    setRenaming(false);
    const next = text.trim();
    if (!renameAllowed(list.list, name, next)) return;
    setPending(next);
    clearTimeout(unanswered.current);
    unanswered.current = setTimeout(() => {
      setPending(null);
      setWhy(renameUnansweredWhy(name, next));
    }, RENAME_ANSWER_MS);
    // The overlay tick moves only once the native side has taken the new name.
    void snapshotRenameChecked(name, next).then(({ state, error }) => {
      clearTimeout(unanswered.current);
      setPending(null);
      const refused = renameWhy(state, name, next, error);
      setWhy(refused);
      if (!refused) onRenamed(next);
    });
  };
  const startRenaming = () => {
    committed.current = false;
    setWhy("");
    setText(name);
    setRenaming(true);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") commit();
    else if (e.key === "Escape") {
      committed.current = true;
      setRenaming(false);
    }
  };

  return (
    <div className="compare-menu__row" title="saved snapshot: double-click the name to rename">
      <input type="checkbox" aria-label={`Overlay ${name}`} checked={ticked} onChange={(e) => onTick(e.target.checked)} />
      <span className="swatch" style={{ background: colour }} aria-hidden="true" />
      {renaming ? (
        <input
          type="text"
          autoFocus
          aria-label="New name"
          value={text}
          onChange={(e) => setText(firstCharacters(e.target.value, MENU_RENAME_LIMIT))}
          onKeyDown={onKey}
          onBlur={commit}
        />
      ) : (
        <span
          onDoubleClick={() => startRenaming()}
        >
          ◎ {name}
        </span>
      )}
      {lufsI > -90 && <small>{fixed(lufsI)} LUFS</small>}
      <button type="button" className="link" title="Rename" aria-label={`Rename ${name}`} onClick={startRenaming}>
        ✎
      </button>
      {asking ? (
        <span className="compare-menu__ask">
          delete?{" "}
          <button
            type="button"
            className="link"
            onClick={() =>
              void snapshotDeleteChecked(name).then(({ state, error }) => {
                setAsking(false);
                // Unticked only once it is gone: a snapshot still stored stays as the user left it.
                const refused = deleteWhy(state, name, error);
                if (refused) setWhy(refused);
                else onDeleted();
              })
            }
          >
            yes
          </button>{" "}
          <button type="button" className="link" onClick={() => setAsking(false)}>
            no
          </button>
        </span>
      ) : (
        <button type="button" className="link" title="Delete" aria-label={`Delete ${name}`} onClick={() => (setWhy(""), setAsking(true))}>
          ×
        </button>
      )}
      {pending !== null && (
        <span className="compare-menu__why" role="status">
          {`Renaming to "${pending}"…`}
        </span>
      )}
      {why && (
        <span className="compare-menu__why" role="alert">
          {why}
        </span>
      )}
    </div>
  );
}
