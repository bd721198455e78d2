// What the low-end panel reads from the meters frame and makes of an experiment's replies.
import type { ExperimentState } from "../../bridge/liveRecords";
import { signed } from "../../kit/numberText";

export const LOW_BAND_HZ = [40, 70, 120] as const;

export type Tone = "good" | "bad" | "plain";

/** The verdict while the reference carries no sound: a sum and a correlation of nothing judge nothing. */
export function silentReferenceVerdict(who: string): { text: string; tone: Tone } {
  const named = who === "the reference" ? "The reference" : who;
  return { text: `${named} is silent: there is no low end to compare, so nothing can be said about cancellation.`, tone: "plain" };
}

export function lowEndVerdict(lowSum: number, who: string): { text: string; tone: Tone } {
  if (lowSum <= -1.5) {
    return {
      text: `Cancelling: ${who} and this track are attenuating each other below 150 Hz. Try Invert, or nudge one of them in time.`,
      tone: "bad",
    };
  }
  if (lowSum >= 1.5) {
    return {
      text: `Adding up: the low end stacks in phase with ${who}. Watch the combined level; one of them may need to give way.`,
      tone: "good",
    };
  }
  return { text: `No cancellation: the low end of this track and ${who} add like independent sounds.`, tone: "plain" };
}

/**
 * The band that cancels most among those within 15 dB of the loudest: its frequency, or null
 * unless both readings hold three values.
 */
export function deepestBand(sums: readonly number[], levels: readonly number[]): number | null {
  if (sums.length !== 3 || levels.length !== 3) return null;
  const loudest = Math.max(...levels);
  let best = -1;
  for (let i = 0; i < 3; i++) {
    if (levels[i] < loudest - 15) continue;
    if (best < 0 || sums[i] < sums[best]) best = i;
  }
  return best < 0 ? null : LOW_BAND_HZ[best];
}

export type LowEndState =
  | { kind: "idle" }
  | { kind: "running"; experiment: "polarity" | "cut"; hz: number }
  | { kind: "done"; result: ExperimentState; error?: string }
  | { kind: "note"; text: string };

export const NO_ANSWER = "The plug-in did not answer.";

/** What a start's reply turns the panel into. */
export function afterStart(reply: ExperimentState | null): LowEndState {
  if (!reply) return { kind: "note", text: NO_ANSWER };
  if (reply.ok) return { kind: "done", result: reply };
  return { kind: "note", text: reply.error || "That did not work." };
}

/**
 * What a resolve's reply turns the panel into. Only a reply that says ok confirms that the change
 * was kept or put back; anything else shows why, so a flip or a cut never stays in silently. An
 * editor that still holds the outcome (its put back failed, or it did not answer) keeps Keep and
 * Put back on screen with the reason beside them.
 */
export function afterResolve(keep: boolean, reply: ExperimentState | null, outcome?: ExperimentState): LowEndState {
  if (!reply) return outcome ? { kind: "done", result: outcome, error: NO_ANSWER } : { kind: "note", text: NO_ANSWER };
  if (!reply.ok) return { kind: "note", text: reply.error || "That did not work." };
  if (reply.phase === "done") return { kind: "done", result: outcome ?? reply, error: reply.error || "That did not work." };
  if (keep) return { kind: "note", text: "Kept." };
  return { kind: "note", text: reply.detail || "Put back." };
}

export function startTrace(experiment: "polarity" | "cut", hz: number): string {
  return `experiment start ${experiment} ${hz ? `${hz} Hz` : ""}`;
}

export function outcomeText(r: ExperimentState): { text: string; tone: Tone } {
  const head = `${signed(r.before)} dB → ${signed(r.after)} dB:`;
  let judgement: string;
  let tone: Tone = "plain";
  if (r.delta >= 1) {
    judgement = `better by ${r.delta.toFixed(1)} dB.`;
    tone = "good";
  } else if (r.delta <= -1) {
    judgement = `worse by ${Math.abs(r.delta).toFixed(1)} dB.`;
    tone = "bad";
  } else judgement = "about the same.";
  return { text: [head, judgement, r.detail].filter(Boolean).join(" "), tone };
}
