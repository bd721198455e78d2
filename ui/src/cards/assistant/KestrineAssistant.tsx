// Kestrine's assistant in its card: the chat with this product's texts, change cards and side panel.
import { useCallback } from "react";
import { runAssistantTurn } from "../../assistant/turn";
import type { ChangeRecord, ChatMessage } from "../../assistant/types";
import type { AssistantSettings } from "../../bridge/assistantSettings";
import { ChatContextPanel } from "./ChatContextPanel";
import { ChatPanel, type CardHandle, type RunTurn, type Who } from "./ChatPanel";
import { WriteCard } from "./WriteCard";
import "./assistant.css";

export const ASSISTANT_TEXTS = {
  name: "Kestrine Assistant",
  intro:
    "The Kestrine Assistant hears your mix through every Kestrine in the set, finds the mud, the clashes, the harshness and the phase trouble, fixes them in Live with EQ, faders, sends and your devices, and listens again to check. Each move shows up here with Undo.",
  suggestions: [
    "Fix my mix",
    "Find the issues, don't change anything",
    "Where's the mud?",
    "Is the kick fighting the bass?",
    "Compare with my references",
    "Why is it harsh?",
  ],
  followUps: ["Listen again", "Undo that if it's worse", "Now the low end", "Check against the references"],
  placeholder: "Ask it to find or fix something in the mix…",
  scopeTitle: "What 'this track' means: the track selected in Live. Loop-brace a section (Ctrl+L) to judge just that.",
  stoppedText: "Stopped. Any move already made stays in Live; Undo on its card takes it back.",
};

export interface KestrineAssistantProps {
  settings: AssistantSettings | null;
  context(): string;
  onSetup(): void;
  demo?: ChatMessage[] | null;
  listening: string[];
  live: string;
  selected: string;
  instance: string;
  /** The turn runner; the page's engine when left out. */
  runTurn?: RunTurn;
}

const demoUndo = () => Promise.resolve("Put back as it was.");
const isDone = (r: ChangeRecord) => r.ok;

export function KestrineAssistant({ settings, context, onSetup, demo, listening, live, selected, instance, runTurn }: KestrineAssistantProps) {
  const renderCard = useCallback(
    (h: CardHandle) =>
      h.now === null ? (
        <p className="acard acard--undone">
          {h.note || "Undone."} {h.w0.place} is back as it was.
        </p>
      ) : (
        <WriteCard m={h.now} note={h.note} onChange={h.change} undo={demo ? demoUndo : undefined} />
      ),
    [demo],
  );
  const renderSide = useCallback(
    (cards: CardHandle[], who: Who) => (
      <ChatContextPanel listening={listening} live={live} changed={cards.flatMap((c) => (c.now ? [c.now] : []))} who={who} />
    ),
    [listening, live],
  );
  return (
    <ChatPanel
      name={ASSISTANT_TEXTS.name}
      chatFile={`Kestrine ${instance || "Assistant"}`}
      settings={settings}
      context={context}
      runTurn={runTurn ?? (runAssistantTurn as RunTurn)}
      onWrote={() => {}}
      onSetup={onSetup}
      demo={demo}
      intro={ASSISTANT_TEXTS.intro}
      suggestions={ASSISTANT_TEXTS.suggestions}
      followUps={ASSISTANT_TEXTS.followUps}
      placeholder={() => ASSISTANT_TEXTS.placeholder}
      scope={{ label: selected || "No track selected", title: ASSISTANT_TEXTS.scopeTitle }}
      stoppedText={ASSISTANT_TEXTS.stoppedText}
      isDone={isDone}
      renderCard={renderCard}
      renderSide={renderSide}
    />
  );
}
