import { useRef, type KeyboardEvent } from "react";

export interface SegmentedControlProps {
  options: string[];
  /** The chosen option, or -1 for none. */
  index: number;
  onChange(index: number): void;
  label: string;
  classes?: (string | undefined)[];
  className?: string;
  title?: string;
}

/** A radio group of buttons with arrow, Home and End keys; only the chosen button is in the tab order. */
export function SegmentedControl({ options, index, onChange, label, classes, className, title }: SegmentedControlProps) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const focusable = index >= 0 && index < options.length ? index : 0;

  const choose = (i: number) => {
    onChange(i);
    buttons.current[i]?.focus();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const n = options.length;
    const from = index >= 0 ? index : 0;
    let next: number | null = null;
    if (e.key === "ArrowRight" || e.key === "ArrowDown") next = (from + 1) % n;
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") next = (from - 1 + n) % n;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = n - 1;
    if (next === null) return;
    e.preventDefault();
    choose(next);
  };

  return (
    <div role="radiogroup" aria-label={label} className={["seg", className].filter(Boolean).join(" ")} title={title} onKeyDown={onKeyDown}>
      {options.map((option, i) => (
        <button
          key={option}
          ref={(el) => {
            buttons.current[i] = el;
          }}
          type="button"
          role="radio"
          aria-checked={i === index}
          tabIndex={i === focusable ? 0 : -1}
          className={["seg__item", i === index && "seg__item--on", classes?.[i]].filter(Boolean).join(" ")}
          onClick={() => onChange(i)}
        >
          {option}
        </button>
      ))}
    </div>
  );
}
