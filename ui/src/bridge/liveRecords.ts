// Replies of the Live link function, normalised with their defaults.
import { bool, isObject, num, numbers, text, texts, type Obj } from "./read";

export interface LinkStatus {
  connected: boolean;
  status: string;
  liveVersion: string;
  remoteVersion: string;
  bundledVersion: string;
  installedVersion: string;
  scriptDir: string;
  defaultScriptDir: string;
  lastError: string;
  installed: boolean;
  port: number;
  platform: "macos" | "windows";
  installOk?: boolean;
  installError?: string;
}

export function normaliseLinkStatus(value: unknown): LinkStatus | null {
  if (!isObject(value)) return null;
  const status: LinkStatus = {
    connected: bool(value.connected),
    status: text(value.status, "disconnected"),
    liveVersion: text(value.liveVersion, ""),
    remoteVersion: text(value.remoteVersion, ""),
    bundledVersion: text(value.bundledVersion, ""),
    installedVersion: text(value.installedVersion, ""),
    scriptDir: text(value.scriptDir, ""),
    defaultScriptDir: text(value.defaultScriptDir, ""),
    lastError: text(value.lastError, ""),
    installed: bool(value.installed),
    port: num(value.port, 9878),
    platform: value.platform === "macos" ? "macos" : "windows",
  };
  if (typeof value.installOk === "boolean") status.installOk = value.installOk;
  if (typeof value.installError === "string") status.installError = value.installError;
  return status;
}

export interface LiveDevice {
  index: number;
  name: string;
  className: string;
  active: boolean;
  kestrine: boolean;
}

export interface LiveTrack {
  index: number;
  kind: string;
  name: string;
  colour: string;
  muted: boolean;
  soloed: boolean;
  volume: number;
  pan: number;
  type?: string;
  devices: LiveDevice[];
}

function normaliseDevice(value: unknown): LiveDevice | null {
  if (!isObject(value)) return null;
  return {
    index: num(value.index, 0),
    name: text(value.name, ""),
    className: text(value.class_name, text(value.className, "")),
    active: value.active !== false,
    kestrine: bool(value.kestrine),
  };
}

function listOf<T>(value: unknown, one: (v: unknown) => T | null): T[] {
  return Array.isArray(value) ? value.map(one).filter((v): v is T => v !== null) : [];
}

export function normaliseLiveTrack(value: unknown): LiveTrack | null {
  if (!isObject(value)) return null;
  const track: LiveTrack = {
    index: num(value.index, 0),
    kind: text(value.kind, "track"),
    name: text(value.name, ""),
    colour: text(value.colour, "#888888"),
    muted: bool(value.muted),
    soloed: bool(value.soloed),
    volume: num(value.volume, 0),
    pan: num(value.pan, 0),
    devices: listOf(value.devices, normaliseDevice),
  };
  if (typeof value.type === "string") track.type = value.type;
  return track;
}

export interface TestResult {
  ok: boolean;
  rttMs: number;
  error: string;
  liveVersion: string;
  tempo: number;
  sigNum: number;
  sigDen: number;
  playing: boolean;
  tracks: LiveTrack[];
  returns: LiveTrack[];
  master: LiveTrack | null;
}

export function normaliseTestResult(value: unknown): TestResult | null {
  if (!isObject(value)) return null;
  const session: Obj = isObject(value.session) ? value.session : {};
  const hello: Obj = isObject(value.hello) ? value.hello : {};
  const listing: Obj = isObject(value.tracks) ? value.tracks : value;
  return {
    ok: bool(value.ok),
    rttMs: num(value.rttMs, 0),
    error: text(value.error, ""),
    liveVersion: text(session.live_version, text(hello.live_version, "")),
    tempo: num(session.tempo, num(value.tempo, 0)),
    sigNum: num(session.signature_numerator, 4),
    sigDen: num(session.signature_denominator, 4),
    playing: bool(session.is_playing),
    // The editor passes Live's track listing on whole under "tracks": its own tracks, returns
    // and master. A flat form (lists beside the session) reads the same.
    tracks: listOf(listing.tracks, normaliseLiveTrack),
    returns: listOf(listing.returns, normaliseLiveTrack),
    master: normaliseLiveTrack(listing.master),
  };
}

export interface FindTrackResult {
  ok: boolean;
  best: string;
  confident: boolean;
  samples: number;
  candidates: { name: string; score: number }[];
  error: string;
}

export function normaliseFindTrack(value: unknown): FindTrackResult | null {
  if (!isObject(value)) return null;
  return {
    ok: bool(value.ok),
    best: text(value.best, ""),
    confident: bool(value.confident),
    samples: num(value.samples, 0),
    candidates: listOf(value.candidates, (c) =>
      isObject(c) ? { name: text(c.name, ""), score: num(c.score, 0) } : null,
    ),
    error: text(value.error, ""),
  };
}

export interface ExperimentState {
  phase: string;
  ok: boolean;
  kind: string;
  hz: number;
  before: number;
  after: number;
  delta: number;
  beforeBands: number[];
  afterBands: number[];
  detail: string;
  error: string;
}

export function normaliseExperiment(value: unknown): ExperimentState | null {
  if (!isObject(value)) return null;
  return {
    phase: text(value.phase, "idle"),
    ok: bool(value.ok),
    kind: text(value.kind, ""),
    hz: num(value.hz, 0),
    before: num(value.before, 0),
    after: num(value.after, 0),
    delta: num(value.delta, 0),
    beforeBands: numbers(value.beforeBands),
    afterBands: numbers(value.afterBands),
    detail: text(value.detail, ""),
    error: text(value.error, ""),
  };
}

export interface DeviceParameter {
  index: number;
  name: string;
  value: number;
  min: number;
  max: number;
  items?: string[];
  display?: string;
}

export function normaliseDeviceParameters(value: unknown): DeviceParameter[] {
  return listOf(value, (p) => {
    if (!isObject(p)) return null;
    const out: DeviceParameter = {
      index: num(p.index, 0),
      name: text(p.name, ""),
      value: num(p.value, 0),
      min: num(p.min, 0),
      max: num(p.max, 1),
    };
    if (Array.isArray(p.items)) out.items = texts(p.items);
    if (typeof p.display === "string") out.display = p.display;
    return out;
  });
}

// --- Live commands used by the Depth card's Returns and EQ views ---------------------------------

export interface RoutingDevice {
  index: number;
  name: string;
  className: string;
  kind: "reverb" | "delay" | "";
}

export interface RoutingTrack {
  index: number;
  kind: string;
  name: string;
  colour: string;
  muted: boolean;
  sends: { index: number; name: string; value: number }[];
  devices: RoutingDevice[];
}

export interface Routing {
  tracks: RoutingTrack[];
  returns: RoutingTrack[];
  master: RoutingTrack | null;
}

function routingDevice(value: unknown): RoutingDevice | null {
  if (!isObject(value)) return null;
  const kind = value.kind === "reverb" || value.kind === "delay" ? value.kind : "";
  return { index: num(value.index, 0), name: text(value.name, ""), className: text(value.class_name, text(value.className, "")), kind };
}

function routingTrack(value: unknown): RoutingTrack | null {
  if (!isObject(value)) return null;
  return {
    index: num(value.index, 0),
    kind: text(value.kind, "track"),
    name: text(value.name, ""),
    colour: text(value.colour, "#888"),
    muted: bool(value.muted),
    sends: listOf(value.sends, (s) => (isObject(s) ? { index: num(s.index, 0), name: text(s.name, ""), value: num(s.value, 0) } : null)),
    devices: listOf(value.devices, routingDevice),
  };
}

export function normaliseRouting(value: unknown): Routing | null {
  if (!isObject(value)) return null;
  return { tracks: listOf(value.tracks, routingTrack), returns: listOf(value.returns, routingTrack), master: routingTrack(value.master) };
}

export interface EqBand {
  band: number;
  on: boolean;
  type: string;
  hz: number;
  gain: number;
}

export interface EqAuditTrack {
  index: number;
  kind: "return" | "track";
  name: string;
  devices: RoutingDevice[];
  eqs: { index: number; name: string; active: boolean; bands: EqBand[] }[];
}

export function normaliseEqAudit(value: unknown): { tracks: EqAuditTrack[]; returns: EqAuditTrack[] } | null {
  if (!isObject(value)) return null;
  const track = (t: unknown): EqAuditTrack | null => {
    if (!isObject(t)) return null;
    return {
      index: num(t.index, 0),
      kind: t.kind === "return" ? "return" : "track",
      name: text(t.name, ""),
      devices: listOf(t.devices, routingDevice),
      eqs: listOf(t.eqs, (e) =>
        isObject(e)
          ? {
              index: num(e.index, 0),
              name: text(e.name, ""),
              active: e.active !== false,
              bands: listOf(e.bands, (b) =>
                isObject(b) ? { band: num(b.band, 0), on: bool(b.on), type: text(b.type, ""), hz: num(b.hz, 0), gain: num(b.gain, 0) } : null,
              ),
            }
          : null,
      ),
    };
  };
  return { tracks: listOf(value.tracks, track), returns: listOf(value.returns, track) };
}
