// The link's status as the page knows it: asked at start and whenever the dialog opens or
// closes, pinged right after and then every 6 s (every 2 s while the dialog is open). Only the
// newest answer counts: a slow reply never overwrites a later one, and an empty one never
// replaces a status.
import { useCallback, useEffect, useRef, useState } from "react";
import type { LinkStatus } from "../../bridge/liveRecords";
import { livePing, liveStatus } from "../../bridge/native";

export const PING_MS = 6000;
export const PING_OPEN_MS = 2000;

export interface LiveLink {
  status: LinkStatus | null;
  /** Pings now. */
  refresh(): void;
  /** Takes a status another action answered with (install, port). */
  take(status: LinkStatus | null): void;
}

export function useLiveLink(dialogOpen: boolean): LiveLink {
  const [status, setStatus] = useState<LinkStatus | null>(null);
  const asked = useRef(0);
  const applied = useRef(0);

  const ask = useCallback((request: () => Promise<LinkStatus | null>) => {
    const n = ++asked.current;
    return request().then((s) => {
      if (!s || n < applied.current) return false;
      applied.current = n;
      setStatus(s);
      return true;
    });
  }, []);

  const refresh = useCallback(() => void ask(livePing), [ask]);
  const take = useCallback(
    (s: LinkStatus | null) => {
      if (!s) return;
      applied.current = ++asked.current;
      setStatus(s);
    },
    [],
  );

  useEffect(() => {
    let alive = true;
    void ask(liveStatus).then(() => alive && refresh());
    const timer = setInterval(refresh, dialogOpen ? PING_OPEN_MS : PING_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [ask, refresh, dialogOpen]);

  return { status, refresh, take };
}
