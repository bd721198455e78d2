import "./depth.css";
import { useState } from "react";
import { readDepthTab, STORAGE_KEYS, writeStored } from "../../bridge/storage";
import { Card, type CardFocus } from "../../kit/Card";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { DepthPanel } from "./DepthPanel";
import { EqAdvicePanel } from "./EqAdvicePanel";
import { LandscapePanel } from "./LandscapePanel";

const VIEWS = ["Depth", "Returns", "EQ"];

export function DepthCard({ focus, live }: { focus?: CardFocus; live?: { connected: boolean; instanceName: string } }) {
  const [view, setView] = useState(readDepthTab);
  const connected = Boolean(live?.connected);
  const choose = (i: number) => {
    setView(i);
    writeStored(STORAGE_KEYS.depthTab, String(i));
  };
  // All three stay mounted, so the Returns and EQ polls run whenever the card shows.
  return (
    <Card title="Depth & competition" help="depth" className="card--depth" focus={focus} note="front / back cues · shared energy with the reference">
      <SegmentedControl options={VIEWS} index={view} onChange={choose} label="Depth view" />
      <div hidden={view !== 0}>
        <DepthPanel />
      </div>
      <div hidden={view !== 1}>
        <LandscapePanel connected={connected} />
      </div>
      <div hidden={view !== 2}>
        <EqAdvicePanel connected={connected} instanceName={live?.instanceName ?? ""} />
      </div>
    </Card>
  );
}
