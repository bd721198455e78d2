// A chat with an assistant of the page: the log of turns with their steps and change cards, the
// chips, the input, and the stored chat that survives reloads and travels with the Live set.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { stoppedHistory, turnWasStopped } from "../../assistant/abort";
import { modelLabel } from "../../assistant/models";
import { readTurnNotes } from "../../assistant/notes";
import { turnContext } from "../../assistant/prompt";
import { emptyHistory, TurnTracker } from "../../assistant/turn";
import { undoNoteText, withUndoNote } from "../../assistant/undoHistory";
import type { ChangeRecord, ChatMessage, OnStep, ProviderHistory, TurnSettings, Usage } from "../../assistant/types";
import { getStoredChatText, providerCredential, providerModel, setStoredChatText, type AssistantSettings } from "../../bridge/assistantSettings";
import { readProjectFile, requestSetLocation, setLocationStore, useSetLocation, writeProjectFile } from "../../bridge/project";
import { durationText, elapsedText, groupTurns, humanise, isChangeRecord, splitNextLine, tokenText, turnRecords, type ChatTurn } from "./chatText";
import { ChatMarkdown } from "./ChatMarkdown";
import { chatCopyBase, chatToMarkdown, readStoredChatNoted, writeStoredChat } from "./storedChat";

export type RunTurn = (
  settings: TurnSettings,
  history: ProviderHistory,
  text: string,
  context: string,
  onStep: OnStep,
  options: { signal: AbortSignal; usage: Usage },
) => Promise<ProviderHistory>;

/** What renderCard receives for one change record. */
export interface CardHandle {
  /** The record as the tool made it. */
  w0: ChangeRecord;
  /** Its current state: null once undone. */
  now: ChangeRecord | null;
  note?: string;
  /** An Undo's outcome: null once put back (the note its message), else the record and why it failed. */
  change(now: ChangeRecord | null, note?: string): void;
}

export interface Who {
  ready: boolean;
  text: string;
}

export interface ChatPanelProps {
  name: string;
  chatFile: string;
  settings: AssistantSettings | null;
  context(): string;
  runTurn: RunTurn;
  onWrote?(): void;
  onSetup(): void;
  demo?: ChatMessage[] | null;
  intro: string;
  suggestions: string[];
  followUps: string[];
  placeholder(name: string): string;
  scope: { label: string; title: string };
  stoppedText: string;
  isDone(record: ChangeRecord): boolean;
  renderCard(handle: CardHandle): ReactNode;
  renderSide(cards: CardHandle[], who: Who): ReactNode;
  /** The producer's notes for a turn; the project and global notes when left out. */
  readNotes?(): Promise<string>;
}

export const SAVE_DELAY_MS = 400;
const THINKING_AFTER_MS = 500;
const PIN_DISTANCE_PX = 24;
const INPUT_MAX_PX = 168;
const SUGGESTIONS_SHOWN = 4;

const clock = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

interface TurnError {
  text: string;
  retry: string;
}

async function readChatCopy(chatFile: string): Promise<string> {
  const location = setLocationStore.get() ?? (await requestSetLocation());
  if (!location?.folder) return "";
  return (await readProjectFile("project", `${chatCopyBase(location.name, chatFile)}.json`, location.als)) ?? "";
}

/** The list with this step added, or put in place of its earlier report. */
function withStep(list: ChatMessage[], m: ChatMessage): ChatMessage[] {
  const at = m.id !== undefined ? list.findIndex((x) => x.id === m.id) : -1;
  if (at === -1) return [...list, m];
  const next = list.slice();
  next[at] = m;
  return next;
}

function madeChanges(m: ChatMessage): boolean {
  return Array.isArray(m.writes) && m.writes.some(isChangeRecord);
}

function storeChat(text: string, messages: ChatMessage[], name: string, chatFile: string): void {
  setStoredChatText(text);
  const location = setLocationStore.get();
  if (!location?.folder || messages.length === 0) return;
  const base = chatCopyBase(location.name, chatFile);
  // Named by the set they were made for: a copy still on its way when another set is found is refused.
  void writeProjectFile("project", `${base}.json`, text, location.als).catch(() => false);
  void writeProjectFile("project", `${base}.md`, chatToMarkdown(name, location.name, messages), location.als).catch(() => false);
}

function StepRow({ step, live }: { step: ChatMessage; live: boolean }) {
  const running = step.status === "running" && live;
  const state = running ? "Running…" : step.status === "failed" ? "Failed" : "Done";
  const hasFold = (step.detail !== undefined && step.detail !== "{}") || Boolean(step.result);
  return (
    <li className={`chat__step chat__step--${running ? "running" : step.status === "failed" ? "failed" : "done"}`}>
      <div className="chat__step-line">
        <span className="chat__step-state">{state}</span> <span className="chat__step-name">{humanise(step.text)}</span>
        {!running && step.ms !== undefined && <span className="chat__step-time">{durationText(step.ms)}</span>}
      </div>
      {hasFold && (
        <details className="chat__step-fold">
          <summary>Details</summary>
          {step.detail !== undefined && step.detail !== "{}" && (
            <>
              <div className="chat__step-label">Asked</div>
              <pre className="chat__step-pre">{step.detail}</pre>
            </>
          )}
          {running ? (
            <div className="chat__step-label">Waiting for Live…</div>
          ) : (
            step.result && (
              <>
                <div className="chat__step-label">{step.status === "failed" ? "Why" : "Answered"}</div>
                <pre className="chat__step-pre">{step.result}</pre>
              </>
            )
          )}
        </details>
      )}
    </li>
  );
}

function StepList({ steps, live }: { steps: ChatMessage[]; live: boolean }) {
  const [open, setOpen] = useState(false);
  const working = live && steps.some((s) => s.status === "running");
  const failed = steps.filter((s) => s.status === "failed").length;
  const names = [...new Set(steps.map((s) => humanise(s.text)))].join(" · ");
  return (
    <div className="chat__steps">
      <button type="button" className="chat__steps-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className={`chat__dot${working ? " chat__dot--running" : ""}`} aria-hidden="true" />
        <span className="chat__steps-count">{working ? "Working…" : steps.length === 1 ? "1 step" : `${steps.length} steps`}</span>
        {failed > 0 && <span className="chat__badge">{failed} failed</span>}
        <span className="chat__steps-names">{names}</span>
      </button>
      {open && (
        <ul className="chat__step-list">
          {steps.map((s, i) => (
            <StepRow key={s.id ?? i} step={s} live={live} />
          ))}
        </ul>
      )}
    </div>
  );
}

function MetaRow({ turn, meta }: { turn: ChatTurn; meta: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () => {
    const text = turn.replies.map((r) => splitNextLine(r.text).body).join("\n\n");
    void navigator.clipboard?.writeText(text).catch(() => {});
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };
  return (
    <div className="chat__meta">
      <button type="button" className="chat__copy" aria-label={copied ? "Copied" : "Copy reply"} onClick={copy}>
        {copied ? "Copied" : "Copy"}
      </button>
      <span className="chat__meta-text">{meta}</span>
    </div>
  );
}

/** "Thinking", 500 ms after the last new message, with the seconds since the turn started. Keeps its own clock so the log is not drawn again every tick. */
function ThinkingRow({ since, started, onShow }: { since: number; started: number; onShow(): void }) {
  const [now, setNow] = useState(clock);
  useEffect(() => {
    const timer = setInterval(() => setNow(clock()), 250);
    return () => clearInterval(timer);
  }, []);
  const shown = now - since >= THINKING_AFTER_MS;
  useLayoutEffect(() => {
    if (shown) onShow();
  }, [shown, onShow]);
  if (!shown) return null;
  const clockText = elapsedText(now - started);
  return (
    <div className="chat__thinking">
      Thinking<span className="chat__dots" aria-hidden="true">...</span>
      {clockText && <span className="chat__clock">{clockText}</span>}
    </div>
  );
}

export function ChatPanel(props: ChatPanelProps) {
  const { name, chatFile, settings, demo, renderCard, renderSide, isDone } = props;
  const [messages, setMessages] = useState<ChatMessage[]>(() => demo ?? []);
  const [history, setHistory] = useState<ProviderHistory>(() => emptyHistory("anthropic"));
  const [input, setInput] = useState("");
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<TurnError | null>(null);
  const [started, setStarted] = useState(0);
  const [cards, setCards] = useState<Record<string, unknown>>({});
  const [cardNotes, setCardNotes] = useState<Record<string, string>>({});
  const [loaded, setLoaded] = useState(Boolean(demo));
  // What reading the stored chat left out, told until a new chat starts.
  const [loadNote, setLoadNote] = useState<string | null>(null);
  // A stored chat that could not be read is not overwritten by an empty one.
  const keepUnreadable = useRef(false);
  const [showJump, setShowJump] = useState(false);
  const pinned = useRef(true);
  const logRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const tracker = useRef(new TurnTracker());
  const runningRef = useRef(false);
  const latest = useRef(props);
  latest.current = props;
  const historyRef = useRef(history);
  historyRef.current = history;
  // Undos pressed while a turn runs: told to the model once that turn's history is in place.
  const undoNotes = useRef<string[]>([]);
  const tellUndo = useCallback((text: string) => {
    if (runningRef.current) undoNotes.current.push(text);
    else setHistory((h) => withUndoNote(h, text));
  }, []);
  const tellHeldUndos = useCallback(() => {
    const notes = undoNotes.current.splice(0);
    if (notes.length > 0) setHistory((h) => notes.reduce(withUndoNote, h));
  }, []);
  useSetLocation();

  const provider = settings?.provider ?? "anthropic";
  const ready = Boolean(demo) || (settings !== null && providerCredential(settings) !== "");

  // The stored chat, read once.
  useEffect(() => {
    if (demo) return;
    let alive = true;
    void (async () => {
      let text: string;
      try {
        text = await getStoredChatText();
        if (!text) text = await readChatCopy(latest.current.chatFile);
      } catch {
        text = "";
      }
      const read = text ? readStoredChatNoted(text) : { chat: null, note: null };
      const chat = read.chat;
      if (!alive) return;
      setLoadNote(read.note);
      keepUnreadable.current = Boolean(text) && !chat;
      if (chat) {
        setMessages(chat.messages);
        setHistory(chat.history);
        setCards(chat.cards);
        setCardNotes(chat.cardNotes);
      }
      setLoaded(true);
    })();
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once per mount
  }, []);

  // Saved 400 ms after the last change, during a turn too, so a window closed mid-turn keeps it.
  useEffect(() => {
    if (demo || !loaded) return;
    if (messages.length === 0 && keepUnreadable.current) return;
    const timer = setTimeout(() => {
      keepUnreadable.current = false;
      const text = messages.length === 0 ? "" : writeStoredChat({ v: 1, messages, history, cards, cardNotes });
      storeChat(text, messages, name, chatFile);
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [demo, loaded, messages, history, cards, cardNotes, chatFile, name]);

  const stopOutcome = useCallback((stoppedText: string) => {
    setMessages((list) => [
      ...list.map((m) => (m.role === "tool" && m.status === "running" ? { ...m, status: "failed" as const, result: "Stopped." } : m)),
      { role: "assistant", text: stoppedText, meta: "Stopped" },
    ]);
  }, []);

  // A change of provider starts a new conversation; a turn still running on the old one no longer counts.
  const lastProvider = useRef(provider);
  const settingsKnown = settings !== null;
  useEffect(() => {
    const changed = lastProvider.current !== provider;
    lastProvider.current = provider;
    // Until the settings are read, a stored history keeps its provider.
    if (settingsKnown && history.provider !== provider) setHistory(emptyHistory(provider));
    if (changed && runningRef.current) {
      tracker.current.drop();
      runningRef.current = false;
      setRunning(false);
      stopOutcome(latest.current.stoppedText);
    }
  }, [provider, settingsKnown, history.provider, stopOutcome]);

  useEffect(() => () => tracker.current.drop(), []);

  const send = useCallback(
    async (raw: string) => {
      const text = raw.trim();
      const p = latest.current;
      if (!text || runningRef.current || !p.settings || !loaded) return;
      const turnSettings = p.settings;
      setInput("");
      setError(null);
      pinned.current = true;
      setShowJump(false);
      setMessages((list) => [...list, { role: "user", text }]);
      runningRef.current = true;
      setRunning(true);
      const t0 = clock();
      setStarted(t0);
      const turn = tracker.current.start();
      const usage: Usage = { input: 0, output: 0 };
      let wrote = false;
      let lastReply: ChatMessage | null = null;
      const onStep: OnStep = (m) => {
        if (!turn.isCurrent()) {
          // A New chat does not undo what already reached Live: a step of the dropped turn that
          // comes back with changes still gets its card, and its Undo, in the chat now shown.
          if (m.role === "tool" && m.status !== "running" && madeChanges(m)) {
            setMessages((list) => withStep(list, m));
            latest.current.onWrote?.();
          }
          return;
        }
        if (m.role === "assistant") lastReply = m;
        if (m.role === "tool" && m.status === "done") wrote = true;
        setMessages((list) => withStep(list, m));
      };
      try {
        const notes = await (p.readNotes ?? readTurnNotes)().catch(() => "");
        if (!turn.isCurrent()) return;
        const context = turnContext(p.context(), notes);
        const base = historyRef.current.provider === turnSettings.provider ? historyRef.current : emptyHistory(turnSettings.provider);
        const next = await p.runTurn(turnSettings, base, text, context, onStep, { signal: turn.signal, usage });
        if (!turn.isCurrent()) return;
        setHistory(next);
        const parts = [modelLabel(turnSettings.provider, providerModel(turnSettings)), durationText(clock() - t0)];
        if (usage.input > 0 || usage.output > 0) parts.push(`${tokenText(usage.input)} in / ${tokenText(usage.output)} out`);
        const meta = parts.join(" · ");
        const reply = lastReply;
        if (reply)
          setMessages((list) => {
            const at = list.indexOf(reply);
            if (at === -1 || list[at].role !== "assistant") return list;
            const out = list.slice();
            out[at] = { ...list[at], meta };
            return out;
          });
      } catch (e) {
        if (!turn.isCurrent()) return;
        if (turnWasStopped(turn.signal)) {
          // The calls a stopped turn answered stay in the model's history: it learns what they changed.
          const left = stoppedHistory(e);
          if (left) setHistory(left);
          stopOutcome(latest.current.stoppedText);
        } else setError({ text: e instanceof Error ? e.message : String(e), retry: text });
      } finally {
        if (turn.isCurrent()) {
          runningRef.current = false;
          setRunning(false);
          tellHeldUndos();
          if (wrote) latest.current.onWrote?.();
          inputRef.current?.focus({ preventScroll: true });
        }
      }
    },
    [loaded, stopOutcome, tellHeldUndos],
  );

  const newChat = () => {
    tracker.current.drop();
    runningRef.current = false;
    undoNotes.current = [];
    setRunning(false);
    setMessages([]);
    setCards({});
    setCardNotes({});
    setHistory(emptyHistory(provider));
    setError(null);
    setLoadNote(null);
    keepUnreadable.current = false;
  };

  // When the message count last changed: the thinking row waits 500 ms after it.
  const countChanged = useRef({ count: messages.length, at: 0 });
  if (countChanged.current.count !== messages.length) countChanged.current = { count: messages.length, at: clock() };

  // Follow new content while pinned.
  useLayoutEffect(() => {
    const log = logRef.current;
    if (log && pinned.current) log.scrollTop = log.scrollHeight;
  }, [messages, running, error, cards]);

  const followIfPinned = useCallback(() => {
    const log = logRef.current;
    if (log && pinned.current) log.scrollTop = log.scrollHeight;
  }, []);

  const onScroll = () => {
    const log = logRef.current;
    if (!log) return;
    const atBottom = log.scrollHeight - log.scrollTop - log.clientHeight < PIN_DISTANCE_PX;
    pinned.current = atBottom;
    setShowJump(!atBottom);
  };

  const jump = () => {
    const log = logRef.current;
    if (!log) return;
    const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    log.scrollTo({ top: log.scrollHeight, behavior: reduced ? "auto" : "smooth" });
    pinned.current = true;
    setShowJump(false);
  };

  const grow = (el: HTMLTextAreaElement) => {
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, INPUT_MAX_PX)}px`;
  };
  useLayoutEffect(() => {
    if (inputRef.current) grow(inputRef.current);
  }, [input]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    if (e.nativeEvent.isComposing) return;
    void send(input);
  };

  const chip = (text: string) => (e: MouseEvent<HTMLButtonElement>) => {
    if (e.shiftKey) {
      void send(text);
      return;
    }
    setInput(text);
    inputRef.current?.focus();
  };

  const turns = useMemo(() => groupTurns(messages), [messages]);

  const handleFor = useCallback(
    (w0: ChangeRecord): CardHandle => ({
      w0,
      now: w0.id in cards ? (cards[w0.id] as ChangeRecord | null) : w0,
      note: cardNotes[w0.id],
      change: (next, note) => {
        setCards((c) => ({ ...c, [w0.id]: next }));
        if (note !== undefined) setCardNotes((n) => ({ ...n, [w0.id]: note }));
        // The model's history says what the Undo did, so it never reasons from a value put back.
        const shown = w0.id in cards ? (cards[w0.id] as ChangeRecord | null) : w0;
        const record = next ?? shown ?? w0;
        if (next === null) tellUndo(undoNoteText(record, { ok: true, message: note ?? "" }));
        else if (note !== undefined) tellUndo(undoNoteText(record, { ok: false, error: note }));
        latest.current.onWrote?.();
      },
    }),
    [cards, cardNotes, tellUndo],
  );

  const standing = useMemo(
    () => turns.flatMap((t) => turnRecords(t).map(handleFor)).filter((h) => h.now !== null && isDone(h.now)),
    [turns, handleFor, isDone],
  );

  const lastTurn = turns[turns.length - 1];
  let chips: string[] = [];
  if (!running && lastTurn && lastTurn.replies.length > 0) {
    const next = splitNextLine(lastTurn.replies[lastTurn.replies.length - 1].text).next;
    if (next.length > 0) chips = next;
    else if (turnRecords(lastTurn).some((r) => {
      const h = handleFor(r);
      return h.now !== null && isDone(h.now);
    }))
      chips = props.followUps;
    else chips = props.suggestions.slice(0, SUGGESTIONS_SHOWN);
  }

  const lastMessage = messages[messages.length - 1];
  const toolRunning = lastMessage?.role === "tool" && lastMessage.status === "running";

  const who: Who = {
    ready,
    text: ready && settings ? `${name} · ${modelLabel(settings.provider, providerModel(settings))}` : provider === "openai" ? "Needs an OpenAI API key" : "Needs an Anthropic API key",
  };

  const drawTurn = (turn: ChatTurn, i: number) => {
    const live = running && i === turns.length - 1;
    const records = turnRecords(turn);
    const lastMeta = turn.replies[turn.replies.length - 1]?.meta;
    const stepsEarly = live && turn.steps.length > 0 && turn.replies.length === 0;
    return (
      <div className="chat__turn" key={turn.start}>
        {turn.ask && <div className="chat__ask">{turn.ask.text}</div>}
        {stepsEarly && <StepList steps={turn.steps} live />}
        {turn.replies.map((r, j) => (
          <div className="chat__reply" key={j}>
            {j === 0 && <div className="chat__name">{name}</div>}
            <ChatMarkdown text={splitNextLine(r.text).body} />
          </div>
        ))}
        {lastMeta && records.length === 0 && <MetaRow turn={turn} meta={lastMeta} />}
        {records.map((r) => (
          <div className="chat__card" key={r.id}>
            {renderCard(handleFor(r))}
          </div>
        ))}
        {turn.steps.length > 0 && !stepsEarly && <StepList steps={turn.steps} live={live} />}
        {lastMeta && records.length > 0 && <MetaRow turn={turn} meta={lastMeta} />}
      </div>
    );
  };

  return (
    <div className="chat">
      <div className="chat__main">
        <div className="chat__head">
          <button type="button" className="chat__new" title="Start a fresh conversation" disabled={messages.length === 0} onClick={newChat}>
            New chat
          </button>
          {ready ? (
            <button type="button" className="chat__setup" title="Provider, key, model and name, in Settings" onClick={props.onSetup}>
              Change…
            </button>
          ) : (
            <button type="button" className="chat__setup chat__setup--primary" title="Choose the provider and add your key in Settings" onClick={props.onSetup}>
              Set up…
            </button>
          )}
        </div>
        <div className="chat__log" ref={logRef} onScroll={onScroll} role="log" aria-live="polite">
          {loadNote && (
            <p className="chat__note" role="status">
              {loadNote}
            </p>
          )}
          {messages.length === 0 ? (
            <div className="chat__empty">
              <p className="chat__intro">{props.intro}</p>
              {!ready && (
                <p className="chat__needs">
                  Add your API key in{" "}
                  <button type="button" className="chat__link" onClick={props.onSetup}>
                    Settings
                  </button>{" "}
                  and these work:
                </p>
              )}
              <div className="chat__chips">
                {props.suggestions.map((s) => (
                  <button type="button" className="chat__chip" key={s} disabled={!ready} onClick={chip(s)}>
                    {s}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            turns.map(drawTurn)
          )}
          {running && !toolRunning && <ThinkingRow since={countChanged.current.at} started={started} onShow={followIfPinned} />}
          {error && (
            <div className="chat__error" role="alert">
              <span>{error.text}</span>
              <button type="button" onClick={() => void send(error.retry)}>
                Retry
              </button>
            </div>
          )}
        </div>
        {showJump && (
          <button type="button" className="chat__jump" aria-label="Jump to the latest message" onClick={jump}>
            ↓
          </button>
        )}
        {messages.length > 0 && chips.length > 0 && (
          <div className="chat__chips chat__chips--next">
            {chips.map((c) => (
              <button type="button" className="chat__chip" key={c} onClick={chip(c)}>
                {c}
              </button>
            ))}
          </div>
        )}
        {!ready && settings?.keyError && (
          <p className="chat__keyerror" role="alert">
            {settings.keyError}
          </p>
        )}
        <div className="chat__compose">
          <textarea
            ref={inputRef}
            className="chat__input"
            rows={2}
            value={input}
            disabled={!ready}
            placeholder={ready ? props.placeholder(name) : "Add an API key in Settings first"}
            aria-label="Message"
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <div className="chat__under">
            <span className="chat__scope" title={props.scope.title}>
              ◎ {props.scope.label}
            </span>
            <span className="chat__hint">Enter to send · Shift+Enter for a new line</span>
            {running ? (
              <button type="button" className="chat__stop" aria-label="Stop the reply" onClick={() => tracker.current.stop()}>
                Stop
              </button>
            ) : (
              <button type="button" className="chat__send" disabled={!ready || input.trim() === ""} onClick={() => void send(input)}>
                Send
              </button>
            )}
          </div>
        </div>
      </div>
      <div className="chat__side">{renderSide(standing, who)}</div>
    </div>
  );
}

