import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";

export interface TabDef<T extends string> {
  id: T;
  label: string;
  hint: string;
}

export interface TabBarProps<T extends string> {
  tabs: readonly TabDef<T>[];
  value: T;
  onChange(id: T): void;
  label: string;
  idPrefix: string;
}

/** Tabs with a sliding thumb under the chosen one; arrows wrap, Home and End jump. */
export function TabBar<T extends string>({ tabs, value, onChange, label, idPrefix }: TabBarProps<T>) {
  const list = useRef<HTMLDivElement>(null);
  const buttons = useRef(new Map<string, HTMLButtonElement>());
  const [thumb, setThumb] = useState({ left: 0, width: 0 });

  useLayoutEffect(() => {
    const measure = () => {
      const el = buttons.current.get(value);
      if (el) setThumb({ left: el.offsetLeft, width: el.offsetWidth });
    };
    measure();
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    if (list.current) observer?.observe(list.current);
    return () => observer?.disconnect();
  }, [value]);

  const onKeyDown = (e: KeyboardEvent) => {
    const i = tabs.findIndex((t) => t.id === value);
    let next: number | null = null;
    if (e.key === "ArrowRight") next = (i + 1) % tabs.length;
    else if (e.key === "ArrowLeft") next = (i - 1 + tabs.length) % tabs.length;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = tabs.length - 1;
    if (next === null) return;
    e.preventDefault();
    const id = tabs[next].id;
    onChange(id);
    buttons.current.get(id)?.focus();
  };

  return (
    <nav className="tabbar" aria-label={label}>
      <div className="tabbar__list" role="tablist" aria-label={label} ref={list} onKeyDown={onKeyDown}>
        {tabs.map((t) => (
          <button
            key={t.id}
            ref={(el) => {
              if (el) buttons.current.set(t.id, el);
              else buttons.current.delete(t.id);
            }}
            type="button"
            role="tab"
            id={`${idPrefix}-tab-${t.id}`}
            aria-controls={`${idPrefix}-panel-${t.id}`}
            aria-selected={t.id === value}
            tabIndex={t.id === value ? 0 : -1}
            title={t.hint}
            data-label={t.label}
            className={`tabbar__tab${t.id === value ? " tabbar__tab--on" : ""}`}
            onClick={() => onChange(t.id)}
          >
            {t.label}
          </button>
        ))}
        <span className="tabbar__thumb" aria-hidden="true" style={{ transform: `translateX(${thumb.left}px)`, width: thumb.width }} />
      </div>
    </nav>
  );
}
