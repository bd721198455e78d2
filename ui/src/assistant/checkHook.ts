// The chat's seams as checks of the page reach them, through `window.__kestrineChat`: stand-in
// tools and a stand-in change recorder and undo, for a page that has no link to Live. Only the
// page built for those checks loads this (see main.tsx): the program's page has no such seam.
import { addAssistantTools, setChangeRecorder } from "./agent";
import { setCardUndo } from "./cardUndo";
import { nextChangeId } from "./ids";

(window as unknown as { __kestrineChat?: unknown }).__kestrineChat = { addAssistantTools, setChangeRecorder, setCardUndo, nextChangeId };
