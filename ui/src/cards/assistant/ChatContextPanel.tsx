// The side panel "In your mix": who is listening, Live, and what this chat changed.
import type { ChangeRecord } from "../../assistant/types";
import { movedRows } from "./chatText";

export interface ChatContextPanelProps {
  listening: string[];
  live: string;
  /** The standing change records, in their current state. */
  changed: ChangeRecord[];
  who: { ready: boolean; text: string };
}

function changeLine(r: ChangeRecord): string {
  if (r.loaded?.name) return `${r.loaded.name} added`;
  return movedRows(r)
    .map((c) => `${c.label} ${c.to}`)
    .join(", ");
}

export function ChatContextPanel({ listening, live, changed, who }: ChatContextPanelProps) {
  return (
    <aside className="actx" aria-label="In your mix">
      <section className="actx__section">
        <h3 className="actx__title">Listening through</h3>
        {listening.length > 0 ? (
          <p className="actx__names">
            {listening.map((n, i) => (
              <span key={i}>
                {i > 0 && ", "}
                <strong>{n}</strong>
              </span>
            ))}
          </p>
        ) : (
          <p className="actx__empty">No Kestrine is publishing. Put Kestrine on the bus and the main groups, each named after its track, and play.</p>
        )}
      </section>
      <section className="actx__section">
        <h3 className="actx__title">Live</h3>
        <p className="actx__live">{live}</p>
      </section>
      <section className="actx__section">
        <h3 className="actx__title">Changed in this chat</h3>
        {changed.length > 0 ? (
          <ul className="actx__changes">
            {changed.map((r) => (
              <li key={r.id}>
                <strong>{r.place}</strong> <span>{changeLine(r)}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="actx__empty">Nothing yet. Ask for the issues first, or say fix it.</p>
        )}
      </section>
      <p className="actx__status">
        <span className={`actx__dot${who.ready ? " actx__dot--ready" : ""}`} aria-hidden="true" />
        {who.text}
      </p>
    </aside>
  );
}
