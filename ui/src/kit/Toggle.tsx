import type { ReactNode } from "react";

export interface ToggleProps {
  on: boolean;
  onChange(on: boolean): void;
  children: ReactNode;
  warn?: boolean;
  title?: string;
  label?: string;
  className?: string;
}

/** A button that is on or off; a click reports the opposite value. */
export function Toggle({ on, onChange, children, warn, title, label, className }: ToggleProps) {
  const classes = ["toggle", on && "toggle--on", warn && "toggle--warn", className].filter(Boolean).join(" ");
  return (
    <button type="button" className={classes} aria-pressed={on} title={title} aria-label={label} onClick={() => onChange(!on)}>
      {children}
    </button>
  );
}
