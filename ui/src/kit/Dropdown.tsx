import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";

export interface DropdownOption<T extends string | number> {
  value: T;
  label: string;
  hint?: string;
}

export interface DropdownProps<T extends string | number> {
  value: T;
  options: DropdownOption<T>[];
  onChange(value: T): void;
  label: string;
  prefix?: string;
  align?: "left" | "right";
}

/** A button that opens a listbox; full keyboard use, closes on Escape, Tab or a press outside. */
export function Dropdown<T extends string | number>({ value, options, onChange, label, prefix, align = "left" }: DropdownProps<T>) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const id = useId();
  const chosenIndex = Math.max(0, options.findIndex((o) => o.value === value));
  const chosen = options[chosenIndex];

  const openList = () => {
    setActive(chosenIndex);
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const choose = (i: number) => {
    const option = options[i];
    if (option) onChange(option.value);
    close(true);
  };

  useEffect(() => {
    if (!open) return;
    list.current?.focus();
    const onPointerDown = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [open]);

  const onButtonKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      openList();
    }
  };

  const onListKey = (e: KeyboardEvent) => {
    const last = options.length - 1;
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        setActive((a) => Math.min(last, a + 1));
        break;
      case "ArrowUp":
        e.preventDefault();
        setActive((a) => Math.max(0, a - 1));
        break;
      case "Home":
        e.preventDefault();
        setActive(0);
        break;
      case "End":
        e.preventDefault();
        setActive(last);
        break;
      case "Enter":
      case " ":
        e.preventDefault();
        choose(active);
        break;
      case "Escape":
        e.preventDefault();
        close(true);
        break;
      case "Tab":
        close(false);
        break;
    }
  };

  return (
    <div className={`dropdown${align === "right" ? " dropdown--right" : ""}`} ref={root}>
      <button
        ref={button}
        type="button"
        className="dropdown__button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onButtonKey}
      >
        {prefix && <span className="dropdown__prefix">{prefix}</span>}
        <span className="dropdown__value">{chosen?.label ?? ""}</span>
        <span className="dropdown__chevron" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <ul
          ref={list}
          className="dropdown__list"
          role="listbox"
          aria-label={label}
          tabIndex={-1}
          aria-activedescendant={`${id}-${active}`}
          onKeyDown={onListKey}
        >
          {options.map((o, i) => (
            <li
              key={String(o.value)}
              id={`${id}-${i}`}
              role="option"
              aria-selected={i === chosenIndex}
              className={["dropdown__option", i === active && "dropdown__option--active"].filter(Boolean).join(" ")}
              onPointerEnter={() => setActive(i)}
              onClick={() => choose(i)}
            >
              <span>{o.label}</span>
              {o.hint && <span className="dropdown__hint">{o.hint}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
