// The alert list, recomputed from the frames and the settings that shape it.
import { useEffect, useRef, useState } from "react";
import { traceLine } from "../../bridge/native";
import { metersStore, spectrumStore } from "../../bridge/stores";
import { displayStore } from "../../kit/analyserState";
import { chosenAlertTarget, loudnessSettingsStore } from "../../cards/loudness/loudnessState";
import { AlertList, computeAlerts, RECOMPUTE_MS, type Alert } from "./alertRules";

export function useAlerts(mixBus: boolean): Alert[] {
  const list = useRef<AlertList | null>(null);
  if (!list.current) list.current = new AlertList(traceLine);
  const [alerts, setAlerts] = useState<Alert[]>(list.current.current);
  const bus = useRef(mixBus);
  bus.current = mixBus;

  useEffect(() => {
    const own = list.current!;
    const compute = () => {
      const d = displayStore.get();
      return computeAlerts({
        meters: metersStore.get(),
        spectrum: spectrumStore.get(),
        hiddenPeers: d.hiddenPeers,
        overlaySnaps: d.overlaySnaps,
        target: chosenAlertTarget(),
        mixBus: bus.current,
      });
    };
    // A change that falls inside the wait is picked up once the wait is over.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const recompute = () => {
      setAlerts(own.update(performance.now(), compute));
      if (timer !== undefined) return;
      timer = setTimeout(() => {
        timer = undefined;
        setAlerts(own.update(performance.now(), compute));
      }, RECOMPUTE_MS + 10);
    };
    const stops = [metersStore.subscribe(recompute), spectrumStore.subscribe(recompute), displayStore.subscribe(recompute), loudnessSettingsStore.subscribe(recompute)];
    recompute();
    return () => {
      stops.forEach((stop) => stop());
      clearTimeout(timer);
    };
  }, [mixBus]);
  return alerts;
}
