// The settings dialog: the theme, the Live link, the assistant's setup, the project page,
// diagnostics, About and the version history, one section at a time.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { hasBackend } from "../../bridge/backend";
import type { LinkStatus } from "../../bridge/liveRecords";
import type { Info } from "../../bridge/native";
import { THEMES, type ThemeId } from "../../kit/themes";
import { HostCostReadout } from "../HostCostReadout";
import { AssistantSection } from "./AssistantSection";
import { PRODUCT } from "../product";
import { ProjectPage } from "./ProjectPage";
import { SETTINGS_SECTIONS, type SettingsSection } from "../../kit/settingsOpen";
import { liveStatusText, RELEASES, runningText } from "./settingsTexts";

export const MAKER_WEBSITE = "quorvell.com";

export interface SettingsDialogProps {
  section: SettingsSection;
  onSection(section: SettingsSection): void;
  onClose(): void;
  theme: ThemeId;
  onTheme(theme: ThemeId): void;
  live: LinkStatus | null;
  onOpenLive(): void;
  onDebugReport(): void;
  info: Info | null;
  version: string;
}

const FOCUSABLE = "button:not([disabled]), textarea:not([disabled]), input:not([disabled]), select:not([disabled]), a[href], [tabindex]:not([tabindex='-1'])";

function ThemeChoice({ theme, onTheme }: { theme: ThemeId; onTheme(theme: ThemeId): void }) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const index = Math.max(0, THEMES.findIndex((t) => t.id === theme));
  const onKeyDown = (e: KeyboardEvent) => {
    const n = THEMES.length;
    let next: number | null = null;
    if (e.key === "ArrowRight" || e.key === "ArrowDown") next = (index + 1) % n;
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") next = (index - 1 + n) % n;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = n - 1;
    if (next === null) return;
    e.preventDefault();
    onTheme(THEMES[next].id);
    buttons.current[next]?.focus();
  };
  return (
    <div role="radiogroup" aria-label="Theme" className="settings__themes" onKeyDown={onKeyDown}>
      {THEMES.map((t, i) => (
        <button
          key={t.id}
          ref={(b) => {
            buttons.current[i] = b;
          }}
          type="button"
          role="radio"
          aria-checked={t.id === theme}
          tabIndex={i === index ? 0 : -1}
          className={t.id === theme ? "settings__theme settings__theme--on" : "settings__theme"}
          data-theme={t.id}
          onClick={() => onTheme(t.id)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}

function infoText(info: Info | null, key: string): string {
  const v = info?.[key];
  return typeof v === "string" && v ? v : "—";
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { section, onSection, onClose } = props;
  const dialog = useRef<HTMLDivElement>(null);
  const nav = useRef<Partial<Record<SettingsSection, HTMLButtonElement | null>>>({});
  const [openedAt] = useState(section);

  // Opening focuses the section's navigation button.
  useEffect(() => nav.current[openedAt]?.focus(), [openedAt]);

  const choose = (id: SettingsSection) => {
    onSection(id);
    nav.current[id]?.focus();
  };

  const onNavKey = (e: KeyboardEvent) => {
    const ids = SETTINGS_SECTIONS.map((s) => s.id);
    const from = ids.indexOf(section);
    let next: number | null = null;
    if (e.key === "ArrowDown") next = (from + 1) % ids.length;
    else if (e.key === "ArrowUp") next = (from - 1 + ids.length) % ids.length;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = ids.length - 1;
    if (next === null) return;
    e.preventDefault();
    choose(ids[next]);
  };

  // Escape closes; Tab stays inside the dialog.
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== "Tab" || !dialog.current) return;
    const all = [...dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null);
    if (all.length === 0) return;
    const first = all[0];
    const last = all[all.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  const label = SETTINGS_SECTIONS.find((s) => s.id === section)?.label ?? "";
  return (
    <div className="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={dialog} className="dialog settings" role="dialog" aria-modal="true" aria-label="Settings" onKeyDown={onKey}>
        <nav className="settings__nav">
          <h2 className="settings__heading">Settings</h2>
          <div role="tablist" aria-orientation="vertical" aria-label="Settings" className="settings__tabs" onKeyDown={onNavKey}>
            {SETTINGS_SECTIONS.map((s) => (
              <button
                key={s.id}
                ref={(b) => {
                  nav.current[s.id] = b;
                }}
                id={`settings-nav-${s.id}`}
                type="button"
                role="tab"
                aria-selected={s.id === section}
                aria-controls="settings-page"
                className={s.id === section ? "settings__tab settings__tab--on" : "settings__tab"}
                onClick={() => choose(s.id)}
              >
                {s.label}
              </button>
            ))}
          </div>
          <p className="settings__product">
            {PRODUCT.name} <span className="settings__version">{props.version}</span>
          </p>
        </nav>
        <section className="settings__page" id="settings-page" role="tabpanel" aria-labelledby={`settings-nav-${section}`}>
          <header className="settings__page-head">
            <h3 className="settings__title">{label}</h3>
            <button type="button" className="dialog__close" onClick={onClose}>
              Close
            </button>
          </header>
          <div className={`settings__body settings__body--${section}`}>
            <SectionBody {...props} />
          </div>
        </section>
      </div>
    </div>
  );
}

function SectionBody(props: SettingsDialogProps) {
  switch (props.section) {
    case "appearance":
      return (
        <>
          <p className="settings__lead">
            One colour theme for Veltrane, Kestrine and Quorvell&apos;s website: pick it here and the others follow the next time they
            open. It changes as you pick.
          </p>
          <ThemeChoice theme={props.theme} onTheme={props.onTheme} />
        </>
      );
    case "live":
      return (
        <>
          <p className="settings__lead">{PRODUCT.live}</p>
          <dl className="settings__facts">
            <dt>Status</dt>
            <dd>{liveStatusText(props.live)}</dd>
          </dl>
          <div className="settings__buttons">
            <button type="button" className="button button--primary" onClick={props.onOpenLive}>
              Open the Live link…
            </button>
          </div>
          <p className="settings__hint">Install or update the script, change the port, test the link and name this instance.</p>
        </>
      );
    case "assistant":
      return (
        <>
          <p className="settings__lead">
            The Assistant works on your Claude subscription (through Claude Code on this computer), or on Claude or OpenAI with your own
            key, kept on this computer.
          </p>
          <AssistantSection />
        </>
      );
    case "project":
      return (
        <>
          <p className="settings__lead">
            Each set keeps a .quorvell folder beside its .als: notes for this project, the assistants&apos; chats as readable copies, and
            Veltrane&apos;s working key. Notes for every project are kept once, in the global Quorvell folder.
          </p>
          <ProjectPage />
        </>
      );
    case "diagnostics":
      return (
        <>
          <p className="settings__lead">
            If something goes wrong, a debug report helps find it: a screenshot, the page&apos;s state and the recent events, saved to a
            folder on this computer.
          </p>
          <div className="settings__buttons">
            <button type="button" className="button button--primary" disabled={!hasBackend} onClick={props.onDebugReport}>
              Save a debug report
            </button>
          </div>
          <p className="settings__hint">
            {hasBackend
              ? `Shortcut: Ctrl+Shift+D (⌘⇧D on a Mac), anywhere in ${PRODUCT.name}.`
              : "Needs the plug-in: this is the browser preview."}
          </p>
          <dl className="settings__facts">
            <dt>Cost to the host</dt>
            <dd>
              <HostCostReadout />
            </dd>
          </dl>
        </>
      );
    case "about":
      return (
        <>
          <div className="settings__about-head">
            <img src="./kestrine-head.png" alt="" width={56} height={56} draggable={false} />
            <div>
              <p className="settings__about-name">{PRODUCT.name}</p>
              <p className="settings__about-maker">by Quorvell</p>
            </div>
          </div>
          <p className="settings__lead">{PRODUCT.about}</p>
          <dl className="settings__facts">
            <dt>Version</dt>
            <dd>{props.version}</dd>
            <dt>Format</dt>
            <dd>{infoText(props.info, "format")}</dd>
            <dt>Host</dt>
            <dd>{infoText(props.info, "host")}</dd>
            <dt>Running</dt>
            <dd>{runningText(hasBackend, props.info?.format)}</dd>
            <dt>Website</dt>
            <dd>{MAKER_WEBSITE}</dd>
          </dl>
          <p className="settings__hint">{PRODUCT.notices}</p>
        </>
      );
    case "history":
      return (
        <ol className="settings__history">
          {RELEASES.map((r) => {
            const current = r.version === props.version;
            return (
              <li key={r.version} className={current ? "release release--current" : "release"} aria-current={current ? "true" : undefined}>
                <p className="release__head">
                  <span className="release__version">{r.version}</span> <span className="release__title">{r.title}</span>{" "}
                  <span className="release__date">{r.date}</span>
                  {current && <span className="tag tag--ks">Installed</span>}
                </p>
                <ul className="release__notes">
                  {r.notes.map((n) => (
                    <li key={n}>{n}</li>
                  ))}
                </ul>
              </li>
            );
          })}
        </ol>
      );
  }
}
