// Inside the Loudness card: this track against the snapshot it matches, and against the range
// of the ticked references.
import { useEffect, useRef, useState } from "react";
import type { SnapshotEntry } from "../../bridge/frames";
import { snapshotDeleteChecked, snapshotRenameChecked } from "../../bridge/native";
import { createSelector } from "../../bridge/store";
import { metersStore, selectSnapshotState, useSpectrumSelector } from "../../bridge/stores";
import { useSampled } from "../../kit/useSampled";
import { useDisplayState } from "../../kit/analyserState";
import { deleteWhy, RENAME_ANSWER_MS, renameUnansweredWhy, renameWhy } from "../../kit/compareLogic";
import { envelopeRows, matchAdvice, matchRows, type Now } from "./referenceRows";
import { firstCharacters } from "../../kit/characters";

const SNAPSHOT_NAME_LIMIT = 40;
const selectSource = createSelector(metersStore, (m) => m.refSource, String);

function useNow(): Now {
  return useSampled(
    metersStore,
    () => {
      const m = metersStore.get();
      return { lufsI: m.lufsI, lufsS: m.lufsS, lra: m.lra, maxTruePeak: m.maxTruePeak };
    },
    (n) => [n.lufsI, n.lufsS, n.lra, n.maxTruePeak].map((v) => v.toFixed(2)).join("|"),
  );
}

export function SnapshotMatchCard() {
  const snapshots = useSpectrumSelector(selectSnapshotState);
  const source = useSampled(metersStore, selectSource, String);
  const entry = snapshots.list.find((e) => e.name === snapshots.active);
  if (!entry || source !== "snapshot") return null;
  return <SnapshotMatch key={entry.name} name={entry.name} />;
}

function SnapshotMatch({ name }: { name: string }) {
  const snapshots = useSpectrumSelector(selectSnapshotState);
  const now = useNow();
  const entry = snapshots.list.find((e) => e.name === name);
  const [text, setText] = useState(name);
  const [why, setWhy] = useState("");
  const [pending, setPending] = useState(false);
  const unanswered = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => setText(name), [name]);
  useEffect(() => () => clearTimeout(unanswered.current), []);
  if (!entry) return null;
  const rows = matchRows(now, entry);
  const commit = () => {
    const next = text.trim();
    if (!next || next === name) {
      setText(name);
      return;
    }
    setWhy("");
    setPending(true);
    // Unanswered, the field must not go on showing a name the snapshot may not have.
    clearTimeout(unanswered.current);
    unanswered.current = setTimeout(() => {
      setPending(false);
      setText(name);
      setWhy(renameUnansweredWhy(name, next));
    }, RENAME_ANSWER_MS);
    // A rename that did not take puts the real name back in the field and says why.
    void snapshotRenameChecked(name, next).then(({ state, error }) => {
      clearTimeout(unanswered.current);
      setPending(false);
      const refused = renameWhy(state, name, next, error);
      if (!refused) return;
      setText(name);
      setWhy(refused);
    });
  };
  const remove = () => {
    setWhy("");
    void snapshotDeleteChecked(name).then(({ state, error }) => setWhy(deleteWhy(state, name, error)));
  };
  return (
    <section className="ref-card" aria-label="Match snapshot">
      <header className="ref-card__head">
        <h3>Match snapshot</h3>
        <input
          type="text"
          aria-label="Snapshot name"
          value={text}
          aria-describedby={why ? "snapshot-match-why" : undefined}
          onChange={(e) => {
            setText(firstCharacters(e.target.value, SNAPSHOT_NAME_LIMIT));
            setWhy("");
          }}
          onBlur={commit}
          onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
        />
        <button type="button" className="button" title="Delete this snapshot" onClick={remove}>
          Delete
        </button>
      </header>
      {pending && (
        <p className="ref-card__why" role="status">
          {`Renaming to "${text.trim()}"…`}
        </p>
      )}
      {why && (
        <p id="snapshot-match-why" className="ref-card__why" role="alert">
          {why}
        </p>
      )}
      {entry.source && <p className="ref-card__source">{entry.source}</p>}
      <ReadingsTable
        columns={["now", "snapshot", "to match"]}
        rows={rows.map((r) => ({ label: r.label, hint: r.hint, cells: [r.now, r.snapshot, r.toMatch], off: r.off }))}
      />
      <p className="ref-card__advice">{matchAdvice(now.lufsS, entry.lufsS, rows)}</p>
    </section>
  );
}

export function ReferenceEnvelopeCard() {
  const snapshots = useSpectrumSelector(selectSnapshotState);
  const display = useDisplayState();
  const refs = snapshots.list.filter((e) => display.overlaySnaps.includes(e.name));
  // Only a shown card follows the loudness readings.
  return refs.length < 2 ? null : <ReferenceEnvelope refs={refs} />;
}

function ReferenceEnvelope({ refs }: { refs: SnapshotEntry[] }) {
  const now = useNow();
  return (
    <section className="ref-card" aria-label="Reference envelope">
      <header className="ref-card__head">
        <h3>Envelope · {refs.length} references</h3>
      </header>
      <ReadingsTable
        columns={["now", "refs min–max", "verdict"]}
        rows={envelopeRows(now, refs).map((r) => ({ label: r.label, cells: [r.now, r.range, r.verdict], off: r.off }))}
      />
    </section>
  );
}

interface ReadingsRow {
  label: string;
  hint?: string;
  cells: string[];
  /** the last cell is marked as off the mark */
  off: boolean;
}

function ReadingsTable({ columns, rows }: { columns: string[]; rows: ReadingsRow[] }) {
  return (
    <table className="ref-card__grid">
      <thead>
        <tr>
          <th />
          {columns.map((c) => (
            <th key={c} scope="col">
              {c}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <tr key={r.label} title={r.hint}>
            <th scope="row">{r.label}</th>
            {r.cells.map((cell, i) => (
              <td key={i} className={r.off && i === r.cells.length - 1 ? "ref-card__off" : undefined}>
                {cell}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
