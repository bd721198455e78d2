import { forwardRef } from "react";
import { pillState, pillText, pillTitle, type Alert } from "./alertRules";

export const AlertsPill = forwardRef<HTMLButtonElement, { alerts: readonly Alert[]; open: boolean; onToggle(): void }>(function AlertsPill(
  { alerts, open, onToggle },
  ref,
) {
  const state = pillState(alerts);
  const cls = ["pill", "alerts-pill", state === "on" ? "pill--on pill--alert" : state === "waiting" ? "pill--waiting" : ""].filter(Boolean).join(" ");
  return (
    <button ref={ref} type="button" className={cls} title={pillTitle(alerts)} aria-expanded={open} aria-haspopup="dialog" onClick={onToggle}>
      <span className="pill__dot" aria-hidden="true" />
      {pillText(alerts)}
    </button>
  );
});
