// The chat's seams as checks of the page reach them, through `window.__kestrineChat`: stand-in
// tools and a stand-in change recorder and undo, for a page that has no link to Live.
import { addAssistantTools, setChangeRecorder } from "../../assistant/agent";
import { nextChangeId } from "../../assistant/ids";
import { setCardUndo } from "../../assistant/cardUndo";

(window as unknown as { __kestrineChat?: unknown }).__kestrineChat = { addAssistantTools, setChangeRecorder, setCardUndo, nextChangeId };
