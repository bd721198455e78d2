import { useCallback, useRef, useState } from "react";
import type { ComboParam } from "../../bridge/paramHooks";
import { AlertsPill } from "./AlertsPill";
import { AlertsPopover } from "./AlertsPopover";
import { useAlerts } from "./useAlerts";

/**
 * The header's pill and, hanging from it, the popover. The list lives here so that a change of
 * alerts re-renders the pill, not the whole page.
 */
export function Alerts({ mixBus, simulate, onJump }: { mixBus: boolean; simulate: ComboParam; onJump(where: string): void }) {
  const alerts = useAlerts(mixBus);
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
