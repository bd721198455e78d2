import type { LinkStatus } from "../../bridge/liveRecords";
import { pillState, pillText, pillTitle } from "./liveTexts";

export function LivePill({ status, onOpen }: { status: LinkStatus | null; onOpen(): void }) {
  const state = pillState(status);
  const cls = ["pill", "live-pill", state === "on" ? "pill--on" : state === "waiting" ? "pill--waiting" : ""].filter(Boolean).join(" ");
  return (
    <button type="button" className={cls} title={pillTitle(status)} onClick={onOpen}>
      <span className="pill__dot" aria-hidden="true" />
      {pillText(status)}
    </button>
  );
}
