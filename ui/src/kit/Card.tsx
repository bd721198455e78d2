import type { ReactNode } from "react";
import { CardBoundary } from "./CardBoundary";
import { HelpInfo } from "./HelpInfo";
import type { HelpId } from "./helpTexts";

/** Present in the grid and focus layouts: whether the card fills the window, and the switch. */
export interface CardFocus {
  focused: boolean;
  onToggle(): void;
}

export interface CardProps {
  title: string;
  help?: HelpId;
  focus?: CardFocus;
  className?: string;
  /** A small text beside the title. */
  note?: string;
  children: ReactNode;
}

export function Card({ title, help, focus, className, note, children }: CardProps) {
  return (
    <section className={["card", className].filter(Boolean).join(" ")} aria-label={title}>
      <header className="card__head">
        {help && <HelpInfo id={help} />}
        <h2 className="card__title">{title}</h2>
        {note && <small className="card__note">{note}</small>}
        {focus && (
          <button
            type="button"
            className="card__focus"
            title={focus.focused ? "Back to all panels (Esc)" : "Fill the window with this panel"}
            aria-label={focus.focused ? "Back to all panels" : "Focus this panel"}
            onClick={focus.onToggle}
          >
            {focus.focused ? "⤡" : "⤢"}
          </button>
        )}
      </header>
      <div className="card__body">
        <CardBoundary title={title}>{children}</CardBoundary>
      </div>
    </section>
  );
}
