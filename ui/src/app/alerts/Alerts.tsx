import { useCallback, useRef, useState } from "react";
import type { ComboParam } from "../../bridge/paramHooks";
import { AlertsPill } from "./AlertsPill";
import { AlertsPopover } from "./AlertsPopover";
import type { Alert } from "./alertRules";

/** The header's pill and, hanging from it, the popover. */
export function Alerts({ alerts, simulate, onJump }: { alerts: readonly Alert[]; simulate: ComboParam; onJump(where: string): void }) {
  const [open, setOpen] = useState(false);
  const pill = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);
  return (
    <span className="alerts-anchor">
      <AlertsPill ref={pill} alerts={alerts} open={open} onToggle={() => setOpen((o) => !o)} />
      {open && (
        <AlertsPopover
          alerts={alerts}
          simulate={simulate}
          pill={pill}
          onClose={close}
          onJump={(where) => {
            setOpen(false);
            onJump(where);
          }}
        />
      )}
    </span>
  );
}
