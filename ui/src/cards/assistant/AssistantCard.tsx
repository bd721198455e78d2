import { useCallback, useMemo, useRef, useState } from "react";
import { contextLine, liveStateText } from "../../assistant/prompt";
import { hasBackend } from "../../bridge/backend";
import type { LinkStatus } from "../../bridge/liveRecords";
import { selectPlaying, useMetersSelector, usePeersState } from "../../bridge/stores";
import { Card, type CardFocus } from "../../kit/Card";
import { openSettings } from "../../kit/settingsOpen";
import { DEMO_CONVERSATION, DEMO_LISTENING, DEMO_LIVE } from "./demo";
import { KestrineAssistant } from "./KestrineAssistant";
import { useAssistantSettings } from "./settingsStore";

function demoRequested(): boolean {
  try {
    return !hasBackend && new URLSearchParams(window.location.search).get("demo") === "chat";
  } catch {
    return false;
  }
}

export interface AssistantCardProps {
  focus?: CardFocus;
  /** The Live link's last status; null before the first answer. */
  live?: LinkStatus | null;
}

export function AssistantCard({ focus, live = null }: AssistantCardProps) {
  const [demo] = useState(demoRequested);
  const settings = useAssistantSettings();
  const peersState = usePeersState();
  const playing = useMetersSelector(selectPlaying);
  const instance = peersState?.self?.name ?? "";
  const peerNames = useMemo(() => (peersState?.peers ?? []).map((p) => p.name).filter((n) => n !== ""), [peersState]);
  const listening = useMemo(
    () => (demo ? DEMO_LISTENING : [instance, ...peerNames].filter((n) => n !== "")),
    [demo, instance, peerNames],
  );
  const liveText = demo
    ? DEMO_LIVE
    : liveStateText({
        connected: Boolean(live?.connected),
        scriptVersion: live?.remoteVersion ?? "",
        liveVersion: live?.liveVersion ?? "",
        playing,
      });
  const latest = useRef({ instance, peerNames, liveText });
  latest.current = { instance, peerNames, liveText };
  const context = useCallback(() => contextLine(latest.current.instance, latest.current.peerNames, latest.current.liveText), []);

  return (
    <Card title="Assistant" note="Your mix engineer, listening through Kestrine" className="card--assistant" focus={focus}>
      <div className="assistant-chat">
        <KestrineAssistant
          settings={settings}
          context={context}
          onSetup={() => openSettings("assistant")}
          demo={demo ? DEMO_CONVERSATION : null}
          listening={listening}
          live={liveText}
          selected={instance ? `This Kestrine: ${instance}` : ""}
          instance={instance}
        />
      </div>
    </Card>
  );
}
