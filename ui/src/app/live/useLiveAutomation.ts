// What the page does with Live by itself: names an unnamed instance after its Live track once
// per connection, and keeps the name of Live's master track (for the mix-bus rule).
import { useEffect, useRef, useState } from "react";
import { hasBackend } from "../../bridge/backend";
import { normaliseRouting } from "../../bridge/liveRecords";
import { liveCommand, liveFindTrack, setName } from "../../bridge/native";
import { peersStateStore } from "../../bridge/stores";
import { hasDefaultName } from "../../kit/compareLogic";

export const MASTER_POLL_MS = 20000;

/** Runs Find my track once per connection while Live plays and this instance has no name of its own. */
export function useAutoFindTrack(connected: boolean, playing: boolean, instanceName: string | null, backend = hasBackend): void {
  const ran = useRef(false);
  useEffect(() => {
    if (!connected) {
      ran.current = false;
      return;
    }
    if (!playing || !backend || ran.current || !hasDefaultName(instanceName ?? "Kestrine")) return;
    ran.current = true;
    void liveFindTrack().then(async (result) => {
      if (!result?.ok || !result.confident || !result.best) return;
      const state = await setName(result.best);
      if (state) peersStateStore.update(state);
    });
  }, [connected, playing, instanceName, backend]);
}

/** Live's master track name while the link is up, asked at once and every 20 s; "" otherwise. */
export function useMasterTrackName(connected: boolean): string {
  const [name, setMaster] = useState("");
  useEffect(() => {
    if (!connected) {
      setMaster("");
      return;
    }
    let alive = true;
    const ask = () =>
      void liveCommand("get_routing").then((reply) => {
        const routing = reply.ok ? normaliseRouting(reply.result) : null;
        if (alive && routing?.master) setMaster(routing.master.name);
      });
    ask();
    const timer = setInterval(ask, MASTER_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [connected]);
  return name;
}
