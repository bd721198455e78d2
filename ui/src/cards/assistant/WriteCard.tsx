// One change card: where the assistant changed something in Live, the moves, and Undo.
import { useState } from "react";
import type { ChangeRecord } from "../../assistant/types";
import { movedRows } from "./chatText";
import { undoCard, type CardUndo } from "../../assistant/cardUndo";

export interface WriteCardProps {
  m: ChangeRecord;
  /** The card handle's change: the record's new state (null once undone) and the note to show. */
  onChange(now: ChangeRecord | null, note?: string): void;
  note?: string;
  /** Undoes the record; the registered Live undo when left out. */
  undo?: CardUndo;
}

export function WriteCard({ m, onChange, note, undo = undoCard }: WriteCardProps) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const rows = movedRows(m);
  const loadedName = m.loaded?.name;
  const status = !m.ok ? "Didn't go in" : loadedName ? "Added" : "Changed";
  const sub = loadedName ? `A new ${loadedName}, in front of Kestrine` : rows.length === 1 ? "1 change" : `${rows.length} changes`;
  const shownNote = failure ?? note ?? m.error ?? "";

  const onUndo = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const message = await undo(m);
      onChange(null, message);
    } catch (e) {
      const text = e instanceof Error ? e.message : String(e);
      setFailure(text);
      onChange(m, text);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className={`acard${m.ok ? "" : " acard--failed"}`} data-record={m.id}>
      <div className="acard__head">
        <div>
          <strong className="acard__place">{m.place}</strong>
          <div className="acard__sub">{sub}</div>
        </div>
        <span className={`acard__status${m.ok ? "" : " acard__status--failed"}`}>{status}</span>
      </div>
      {rows.length > 0 && (
        <ul className="acard__moves">
          {rows.map((c, i) => (
            <li key={i} className="acard__move">
              <span className="acard__label">{c.label}</span>{" "}
              {c.from !== "" && (
                <span className="acard__from">
                  {c.from}
                  {" → "}
                </span>
              )}
              <strong className="acard__to">{c.to}</strong>
            </li>
          ))}
        </ul>
      )}
      {(shownNote || m.ok) && (
        <div className="acard__foot">
          <span className="acard__note">{shownNote}</span>
          {m.ok && (
            <button
              type="button"
              className="acard__undo"
              disabled={busy}
              title={loadedName ? `Remove the ${loadedName} this added` : "Put these values back as they were"}
              onClick={() => void onUndo()}
            >
              Undo
            </button>
          )}
        </div>
      )}
    </div>
  );
}
