// Finds the native backend and loads JUCE's web-view frontend library ("index2.js") on demand.
import { sendAsciiOnly } from "./asciiMessages";
import { ownCallNumbers, pageCallOffset } from "./callIds";

export interface RelayListenerList {
  addListener(fn: () => void): number;
  removeListener(id: number): void;
}

export interface SliderRelay {
  readonly identifier: string;
  properties: { start: number; end: number; skew: number; interval?: number; [key: string]: unknown };
  getScaledValue(): number;
  setNormalisedValue(value: number): void;
  sliderDragStarted(): void;
  sliderDragEnded(): void;
  valueChangedEvent: RelayListenerList;
  propertiesChangedEvent: RelayListenerList;
}

export interface ToggleRelay {
  getValue(): boolean;
  setValue(value: boolean): void;
  valueChangedEvent: RelayListenerList;
  propertiesChangedEvent: RelayListenerList;
}

export interface ComboRelay {
  readonly identifier: string;
  value: number;
  properties: { choices?: unknown; [key: string]: unknown };
  valueChangedEvent: RelayListenerList;
  propertiesChangedEvent: RelayListenerList;
}

export interface JuceLibrary {
  getNativeFunction(name: string): (...args: unknown[]) => Promise<unknown>;
  getSliderState(id: string): SliderRelay;
  getToggleState(id: string): ToggleRelay;
  getComboBoxState(id: string): ComboRelay;
}

export type EventToken = unknown;

interface JuceBackend {
  addEventListener(id: string, fn: (payload: unknown) => void): EventToken;
  removeEventListener(token: EventToken): void;
  emitEvent(id: string, payload: unknown): void;
}

interface JuceGlobal {
  backend?: JuceBackend;
  postMessage?: (message: unknown) => void;
  initialisationData?: Record<string, unknown>;
}

function juceGlobal(): JuceGlobal | undefined {
  return (globalThis as { __JUCE__?: JuceGlobal }).__JUCE__;
}

/** Tested once, when the script loads, before anything is imported. */
export const hasBackend: boolean = (() => {
  const j = juceGlobal();
  return typeof j === "object" && j !== null && Boolean(j.backend);
})();

// Before anything can be sent: every message leaves as ASCII (see asciiMessages.ts), and the
// calls' numbers are this page's own (see callIds.ts).
if (hasBackend) {
  sendAsciiOnly(juceGlobal());
  ownCallNumbers(juceGlobal()!.backend!, pageCallOffset());
}

// The library sits beside the bundle; the specifier is kept out of the bundler's reach on purpose.
const LIBRARY_URL = "./index2.js";

function loadLibrary(): Promise<JuceLibrary | null> {
  if (!hasBackend) return Promise.resolve(null);
  return import(/* @vite-ignore */ LIBRARY_URL).then(
    (lib) => lib as JuceLibrary,
    () => null,
  );
}

/** One shared promise: the library, or null without a backend (the preview) or when it fails to load. */
export const juceLibrary: Promise<JuceLibrary | null> = loadLibrary();

/** The `kestrineVersion` initialisation value, when the native side gave one. */
export function initialisationVersion(): string | undefined {
  const data = juceGlobal()?.initialisationData?.kestrineVersion;
  if (!Array.isArray(data) || data.length === 0) return undefined;
  return typeof data[0] === "string" ? data[0] : String(data[0]);
}

/** Adds a listener for a native event; returns a function that removes it (a no-op without a backend). */
export function listenToNative(eventId: string, handler: (payload: unknown) => void): () => void {
  const backend = hasBackend ? juceGlobal()?.backend : undefined;
  if (!backend) return () => {};
  try {
    const token = backend.addEventListener(eventId, handler);
    return () => {
      try {
        backend.removeEventListener(token);
      } catch {
        // The backend is going away with the page.
      }
    };
  } catch {
    return () => {};
  }
}

/** Sends a relay event the frontend library has no call for (see the combo hook). */
export function emitToNative(eventId: string, payload: unknown): void {
  try {
    juceGlobal()?.backend?.emitEvent(eventId, payload);
  } catch {
    // Nothing to tell the user: the control keeps its shown value.
  }
}
