// A stand-in for the native side of JUCE's web view, injected before the page's script runs.
// It speaks JUCE's protocol: native calls arrive as "__juce__invoke" messages through
// window.__JUCE__.postMessage and are answered with "__juce__complete" events; relays talk through
// "__juce__slider<id>", "__juce__toggle<id>" and "__juce__comboBox<id>" events. Everything the
// page sends is recorded in window.__mock.

export const PARAMETERS = {
  sliders: {
    "hp.freq": { start: 10, end: 20000, value: 10 },
    "lp.freq": { start: 100, end: 20000, value: 20000 },
    "band.freq": { start: 20, end: 20000, value: 1000 },
    "band.q": { start: 0.3, end: 20, value: 2 },
    "band.gain": { start: 0, end: 24, value: 9, interval: 0.1 },
    "output.gain": { start: -24, end: 24, value: 0, interval: 0.1 },
    "xover.low": { start: 20, end: 2000, value: 300 },
    "xover.high": { start: 500, end: 20000, value: 4160 },
    "xover.gain.low": { start: -24, end: 24, value: 0, interval: 0.1 },
    "xover.gain.mid": { start: -24, end: 24, value: 0, interval: 0.1 },
    "xover.gain.high": { start: -24, end: 24, value: 0, interval: 0.1 },
  },
  toggles: [
    "trainer", "polarity.left", "polarity.right", "xover.solo.low", "xover.solo.mid", "xover.solo.high", "levelmatch",
    "listen.sub", "listen.kickbass", "listen.lowmid", "listen.mid", "listen.presence", "listen.highs", "listen.air",
    "trouble.100", "trouble.250", "trouble.500", "trouble.4k", "trouble.6k",
  ],
  combos: {
    "band.mode": ["Off", "Solo", "Boost", "Cut", "Notch"],
    simulate: [
      "Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids", "Out of phase stereo", "Too hot",
      "Far back and dull", "Presence bump", "A minor arpeggio", "Harsh transients", "Quiet, not thin",
    ],
    monitor: ["Stereo", "Mono", "Mid", "Side"],
    "xover.slope": ["24 dB", "48 dB"],
    "trouble.cut": ["Boost", "Cut"],
  },
};

export const NATIVE_FUNCTIONS = [
  "kestrineGetInfo", "kestrineSetScope", "kestrineSetAnalyser", "kestrineGetPeers", "kestrineSetReference",
  "kestrineSnapshots", "kestrineSnapshotCapture", "kestrineSimSnapshots", "kestrineSnapshotDelete",
  "kestrineSnapshotRename", "kestrineSetName", "kestrineSettings", "quorProject", "kestrineFiles", "quorChat",
  "quorClaudeCode", "kestrineDebug", "kestrineLive", "kestrineResetStats", "kestrineKeyCapture",
];

export const DEFAULT_REPLIES = {
  kestrineGetInfo: { name: "Kestrine", company: "Quorvell", version: "0.17.0", format: "Standalone", host: "Unknown" },
  kestrineSetScope: { windowMs: 100, trigger: true, windowBeats: 0, windowBars: 0, anchorBeat: 1, maxWindowMs: 5461 },
  kestrineSetAnalyser: { block: 8192, channel: 2, refreshMs: 60, avg: 1, maxMode: 0, slope: 0, smoothing: 0, showRef: true },
  kestrineGetPeers: { peers: [], refPeer: "", self: { id: 1, name: "Kestrine 1", colour: "#4FD1C5" } },
  "kestrineDebug:trace": true,
  "kestrineDebug:dump": { ok: true, dir: "/home/user/.config/Quorvell/Kestrine/debug/20261216-101500-Kestrine 1", files: ["state.json", "trace.txt"], screenshot: false },
  "kestrineDebug:open": true,
  "kestrineLive:status": { connected: false, status: "disconnected", port: 9878, platform: "macos", installed: false },
  "kestrineLive:ping": { connected: false, status: "disconnected", port: 9878, platform: "macos", installed: false },
  // A polarity flip that measured the low end 2.6 dB better, and its putting back.
  "kestrineLive:experiment": {
    phase: "done", ok: true, kind: "polarity", hz: 0, before: -4.2, after: -1.6, delta: 2.6,
    beforeBands: [-3.1, -5.0, -2.2], afterBands: [-1.2, -1.9, -0.8], detail: "Polarity flipped on this instance.", error: "",
  },
  "kestrineLive:experimentResolve": {
    phase: "idle", ok: true, kind: "polarity", hz: 0, before: -4.2, after: -1.6, delta: 2.6,
    beforeBands: [-3.1, -5.0, -2.2], afterBands: [-1.2, -1.9, -0.8], detail: "Polarity put back.", error: "",
  },
  "quorClaudeCode:status": { found: false, path: "", mcp: false },
};

/**
 * Runs in the page (serialised by addInitScript). `config.replies` adds to or replaces the
 * default replies, keyed by function name or by "name:action"; `config.relays` overrides the
 * relays' initial updates ({ sliders: {id: {...}}, toggles: {id: bool}, combos: {id: {choices, value}} }).
 */
export function installMockJuce(config) {
  const calls = [];
  const relayEvents = [];
  const listeners = new Map();
  let nextListener = 0;
  const replies = { ...config.defaults, ...(config.replies ?? {}) };
  const relays = config.relays ?? {};

  const backend = {
    addEventListener(eventId, fn) {
      if (!listeners.has(eventId)) listeners.set(eventId, new Map());
      const id = nextListener++;
      listeners.get(eventId).set(id, fn);
      return [eventId, id];
    },
    removeEventListener([eventId, id]) {
      listeners.get(eventId)?.delete(id);
    },
    emitEvent(eventId, payload) {
      window.__JUCE__.postMessage(JSON.stringify({ eventId, payload }));
    },
    emitByBackend(eventId, json) {
      for (const fn of [...(listeners.get(eventId)?.values() ?? [])]) fn(JSON.parse(json));
    },
  };
  // The native side sends every payload as JSON text, so tests' payloads go the same way.
  const emit = (eventId, payload) => setTimeout(() => backend.emitByBackend(eventId, JSON.stringify(payload)), 0);

  const sliderDefaults = config.parameters.sliders;
  const initialUpdate = (eventId) => {
    if (eventId.startsWith("__juce__slider")) {
      const id = eventId.slice("__juce__slider".length);
      const s = { skew: 1, interval: 0, ...sliderDefaults[id], ...(relays.sliders?.[id] ?? {}) };
      emit(eventId, { eventType: "propertiesChanged", start: s.start, end: s.end, skew: s.skew, name: id, label: "", numSteps: 100, interval: s.interval, parameterIndex: 0 });
      emit(eventId, { eventType: "valueChanged", value: s.value });
    } else if (eventId.startsWith("__juce__toggle")) {
      const id = eventId.slice("__juce__toggle".length);
      emit(eventId, { eventType: "propertiesChanged", name: id, parameterIndex: 0 });
      emit(eventId, { eventType: "valueChanged", value: Boolean(relays.toggles?.[id]) });
    } else if (eventId.startsWith("__juce__comboBox")) {
      const id = eventId.slice("__juce__comboBox".length);
      const c = relays.combos?.[id] ?? {};
      const choices = c.choices ?? config.parameters.combos[id] ?? [];
      emit(eventId, { eventType: "propertiesChanged", name: id, parameterIndex: 0, choices });
      emit(eventId, { eventType: "valueChanged", value: c.value ?? 0 });
    }
  };

  window.__JUCE__ = {
    postMessage(message) {
      const { eventId, payload } = JSON.parse(message);
      if (eventId === "__juce__invoke") {
        const arg = payload.params.length > 0 ? payload.params[0] : undefined;
        calls.push(arg === undefined ? { name: payload.name } : { name: payload.name, arg });
        const action = arg && typeof arg === "object" ? arg.action : undefined;
        const key = action !== undefined && `${payload.name}:${action}` in window.__mock.replies ? `${payload.name}:${action}` : payload.name;
        if (!(key in window.__mock.replies)) return; // never answered, like a function that waits forever
        const reply = window.__mock.replies[key];
        if (reply && typeof reply === "object" && reply.__fail) return;
        // {__delayMs, reply}: answered late, like a function that waits for Live or a timer.
        if (reply && typeof reply === "object" && "__delayMs" in reply) {
          setTimeout(() => backend.emitByBackend("__juce__complete", JSON.stringify({ promiseId: payload.resultId, result: reply.reply })), reply.__delayMs);
          return;
        }
        emit("__juce__complete", { promiseId: payload.resultId, result: reply });
        return;
      }
      relayEvents.push({ eventId, payload });
      if (payload && payload.eventType === "requestInitialUpdate") initialUpdate(eventId);
    },
    initialisationData: {
      __juce__platform: ["linux"],
      __juce__functions: config.functions,
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: Object.keys(config.parameters.sliders),
      __juce__toggles: config.parameters.toggles,
      __juce__comboBoxes: Object.keys(config.parameters.combos),
      kestrineVersion: ["0.17.0"],
    },
    backend,
  };

  window.__mock = {
    calls,
    relayEvents,
    replies,
    emit(eventId, payload) {
      backend.emitByBackend(eventId, JSON.stringify(payload));
    },
    relay(kind, id, payload) {
      backend.emitByBackend(`__juce__${kind}${id}`, JSON.stringify(payload));
    },
  };
}

/** What the editor answers for a function this version does not provide. */
export const NOT_AVAILABLE = { ok: false, error: "This function is not available in this version of Kestrine." };

/**
 * The init-script pair for the harness's openPage. `unavailable` lists functions that answer as
 * the editor does for one it does not provide (every action of them).
 */
export function mockBackend({ replies, relays, unavailable = [] } = {}) {
  const notProvided = Object.fromEntries(
    Object.keys(DEFAULT_REPLIES)
      .filter((key) => unavailable.includes(key.split(":")[0]))
      .map((key) => [key, NOT_AVAILABLE])
      .concat(unavailable.map((name) => [name, NOT_AVAILABLE])),
  );
  return [installMockJuce, { defaults: { ...DEFAULT_REPLIES, ...notProvided }, replies, relays, parameters: PARAMETERS, functions: NATIVE_FUNCTIONS }];
}
