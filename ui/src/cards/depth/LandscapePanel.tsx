import { useEffect, useState } from "react";
import { liveCommand } from "../../bridge/native";
import { normaliseRouting } from "../../bridge/liveRecords";
import { landscapeNotes, landscapeOf, listText, paletteText, type Landscape } from "./depthLogic";

export const ROUTING_POLL_MS = 8000;

export function LandscapePanel({ connected }: { connected: boolean }) {
  const [landscape, setLandscape] = useState<Landscape | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (!connected) return;
    let alive = true;
    const poll = async () => {
      const reply = await liveCommand("get_routing");
      if (!alive) return;
      const routing = reply.ok ? normaliseRouting(reply.result) : null;
      if (routing) {
        setLandscape(landscapeOf(routing));
        setFailed(false);
      } else setFailed(true);
    };
    void poll();
    const timer = setInterval(() => void poll(), ROUTING_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [connected]);

  if (!connected) return <p className="depth__offline">Live is not connected. Link Kestrine to Live (the Live pill in the header) to read its sends and returns.</p>;
  return (
    <div className="landscape">
      <h3 className="depth__head">Landscape · from Live's sends and returns</h3>
      {failed && <p className="bad">Live did not answer.</p>}
      {landscape && (
        <>
          <p>{paletteText(landscape.palette)}</p>
          <ul className="landscape__returns">
            {landscape.returns.map((r) => (
              <li key={r.name}>
                <span className={`badge badge--${r.kind}`}>{r.kind}</span> <strong>{r.name}</strong>{" "}
                {r.users.length > 0 ? <span title={r.users.join(", ")}>{listText(r.users)}</span> : <span className="dim">nobody sends here</span>}
                {r.feeds.length > 0 && <span> → {listText(r.feeds)}</span>}
              </li>
            ))}
          </ul>
          {landscapeNotes(landscape).map((n) => (
            <p key={n.text} className={n.bad ? "bad" : undefined}>
              {n.text}
            </p>
          ))}
        </>
      )}
    </div>
  );
}
