// Keeps the native side in step with the Analyser card's settings: the analyser, the scope
// window, the beat gate and the peer settings. It runs for the page's whole life, whichever card
// is shown, because the frames every card reads are shaped by these settings.
import { useEffect } from "react";
import { getPeers, setAnalyser, setPeerSettings, setScope, traceLine } from "../../bridge/native";
import { beatGate, peersStateStore, usePeersShown } from "../../bridge/stores";
import { useDisplayState } from "../../kit/analyserState";
import { analyserSettings, scopeSettings } from "../../kit/displayState";

export function useAnalyserSync(): void {
  const display = useDisplayState();
  const peersShown = usePeersShown();

  const analyserKey = JSON.stringify(analyserSettings(display));
  useEffect(() => setAnalyser(JSON.parse(analyserKey)), [analyserKey]);

  useEffect(() => beatGate.setGate(display.beatGate > 0 ? display.beatGate : null), [display.beatGate]);
  const scopeKey = JSON.stringify(scopeSettings(display));
  useEffect(() => setScope(JSON.parse(scopeKey)), [scopeKey]);
  useEffect(() => traceLine(`beat gate ${display.beatGate > 0 ? display.beatGate : "free"}`), [display.beatGate]);

  useEffect(() => {
    let alive = true;
    void getPeers().then((state) => alive && state && peersStateStore.update(state));
    return () => {
      alive = false;
    };
  }, []);

  const peerNames = peersShown.map((p) => p.name).join("\u0000");
  const peerSettingsKey = JSON.stringify({
    showPeers: display.showPeers,
    crowd: display.showCrowd,
    peerFilter: display.hiddenPeers.length > 0 ? peersShown.map((p) => p.name).filter((n) => !display.hiddenPeers.includes(n)) : null,
    overlaySnapshots: display.overlaySnaps,
    peerNames,
  });
  useEffect(() => {
    const { peerNames: _names, ...settings } = JSON.parse(peerSettingsKey);
    setPeerSettings(settings);
  }, [peerSettingsKey]);
}
