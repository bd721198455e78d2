import type { LinkStatus } from "../../bridge/liveRecords";
import { pillState, pillText, pillTitle } from "./liveTexts";

/** "Live" and, in a span a narrow header can hide, the version after it. */
function PillText({ text }: { text: string }) {
  if (!text.startsWith("Live ")) return <>{text}</>;
  return (
    <>
      Live<span className="live-pill__version"> {text.slice(5)}</span>
    </>
  );
}

export function LivePill({ status, onOpen }: { status: LinkStatus | null; onOpen(): void }) {
  const state = pillState(status);
  const cls = ["pill", "live-pill", state === "on" ? "pill--on" : state === "waiting" ? "pill--waiting" : ""].filter(Boolean).join(" ");
  return (
    <button type="button" className={cls} title={pillTitle(status)} onClick={onOpen}>
      <span className="pill__dot" aria-hidden="true" />
      <PillText text={pillText(status)} />
    </button>
  );
}
