// The Returns and EQ views' commands against the real Remote Script, loaded into the fake Live
// and reached over its loopback link as the plug-in reaches it.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer, Socket } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { SpectrumFrame } from "../../bridge/frames";
import { normaliseEqAudit, normaliseRouting } from "../../bridge/liveRecords";
import type { CommandReply } from "../../bridge/native";
import { bypassChain, bypassStore, putBackChain, type BypassDeps } from "./bypassState";
import { eqAuditOf, highPassText, landscapeOf, landscapeNotes, paletteText } from "./depthLogic";
import { addEq, type Command } from "./liveOps";

const ROOT = resolve(__dirname, "../../../..");
const LIVE_TESTS = join(ROOT, "tests/live");
const KEY = "6b657374726e652d6465707468206361726420746573742d6b6579";

async function freePort(): Promise<number> {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const port = (server.address() as { port: number }).port;
      server.close(() => done(port));
    });
  });
}

async function until(check: () => boolean, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** One connection to the script; requests one at a time, replies read as whole JSON values. */
class Link {
  private buffer = "";
  private waiting: ((v: unknown) => void) | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private closed = false;

  constructor(private readonly socket: Socket) {
    socket.setEncoding("utf8");
    socket.on("data", (d: string) => {
      this.buffer += d;
      try {
        const value = JSON.parse(this.buffer);
        this.buffer = "";
        this.waiting?.(value);
      } catch {
        // not whole yet
      }
    });
    const fail = () => {
      this.closed = true;
      this.waiting?.({ status: "error", message: "The connection to Live was lost." });
    };
    socket.on("close", fail);
    socket.on("error", fail);
  }

  static open(port: number): Promise<Link> {
    return new Promise((done, fail) => {
      const s = new Socket();
      s.once("error", fail);
      s.connect(port, "127.0.0.1", () => done(new Link(s)));
    });
  }

  command: Command = (type, params = {}) => {
    const run = async (): Promise<CommandReply> => {
      if (this.closed) return { ok: false, rttMs: 0, error: "The connection to Live was lost.", result: null };
      const reply = (await new Promise<unknown>((done) => {
        this.waiting = done;
        this.socket.write(JSON.stringify({ type, params, key: KEY }));
      })) as { status: string; result?: unknown; message?: string };
      this.waiting = null;
      return reply.status === "success"
        ? { ok: true, rttMs: 0, error: "", result: reply.result ?? null }
        : { ok: false, rttMs: 0, error: reply.message ?? "", result: null };
    };
    const next = this.chain.then(run, run);
    this.chain = next;
    return next;
  };

  close() {
    this.socket.destroy();
  }
}

let dir = "";
let control = "";
let fake: ChildProcess | null = null;
let link: Link;

beforeEach(async () => {
  dir = mkdtempSync(join(tmpdir(), "kestrine-depth-"));
  const script = join(dir, "KestrineLive");
  control = join(dir, "control");
  mkdirSync(control);
  mkdirSync(script);
  writeFileSync(join(script, "link.key"), `${KEY}\n`, { mode: 0o600 });
  chmodSync(join(script, "link.key"), 0o600);
  const port = await freePort();
  fake = spawn("/usr/bin/python3", [join(LIVE_TESTS, "fake_live_runner.py"), LIVE_TESTS, script, "studio", control, String(port)], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  // As the program installs it: the package's modules, then its entry, which the fake waits for.
  const source = join(ROOT, "source/live/remote_script");
  const modules = readdirSync(source).filter((name) => name.endsWith(".py") && name !== "__init__.py");
  for (const name of [...modules, "__init__.py"]) copyFileSync(join(source, name), join(script, name));
  await until(() => existsSync(join(control, "ready")) || fake!.exitCode !== null, 15000);
  if (fake.exitCode !== null) throw new Error("The fake Live did not start.");
  link = await Link.open(port);
}, 20000);

afterEach(async () => {
  link?.close();
  if (fake && fake.exitCode === null) {
    writeFileSync(join(control, "quit"), "");
    await until(() => fake!.exitCode !== null, 5000).catch(() => fake!.kill());
  }
  rmSync(dir, { recursive: true, force: true });
  bypassStore.update({ kind: "idle" });
});

const audit = async (command: Command) => eqAuditOf(normaliseEqAudit((await command("get_eq_audit")).result)!);

async function devicesOn(track: number, indexes: number[]): Promise<boolean[]> {
  const out: boolean[] = [];
  for (const device_index of indexes) {
    const reply = await link.command("get_device_parameters", { track_index: track, device_index });
    const params = (reply.result as { parameters: { name: string; value: number }[] }).parameters;
    out.push(params.find((p) => p.name === "Device On")!.value > 0.5);
  }
  return out;
}

async function chainOf(track: number): Promise<{ name: string; on: boolean }[]> {
  const tracks = (await link.command("get_tracks")).result as { tracks: { devices: { name: string }[] }[]; master: { devices: { name: string }[] } };
  const devices = track === -1 ? tracks.master.devices : tracks.tracks[track].devices;
  const on = await devicesOn(track, devices.map((_, i) => i));
  return devices.map((d, i) => ({ name: d.name, on: on[i] }));
}

/** A flat spectrum at `before` dB that, once the chain is off, reads `after` (Hz to dB). */
function frames(
  before: number,
  after: (hz: number) => number = () => before,
  replacement: () => string = () => "",
): { deps: BypassDeps; trace: string[]; shown: Float32Array[] } {
  const processed = new Float32Array(513).fill(before);
  const raw = Float32Array.from(processed, (_, k) => after((k * 48000) / 1024));
  let current = processed;
  const trace: string[] = [];
  const shown: Float32Array[] = [];
  const frame = (): SpectrumFrame => ({ avg: current, sampleRate: 48000, block: 1024 }) as SpectrumFrame;
  return {
    deps: {
      command: link.command,
      spectrum: frame,
      // A stretch of ten steady frames of whatever plays.
      listen: async () => Array.from({ length: 10 }, () => ({ ...frame(), avg: Float32Array.from(current) })),
      wait: async () => {
        current = raw;
      },
      replacement,
      trace: (l) => trace.push(l),
      showBefore: (a) => shown.push(a),
    },
    trace,
    shown,
  };
}

describe("the Returns view against the Remote Script", () => {
  it("reads the fixture's sends and returns", async () => {
    const l = landscapeOf(normaliseRouting((await link.command("get_routing")).result)!);
    expect(l.returns).toEqual([
      { name: "A-Reverb", kind: "reverb", users: ["Snare", "Vocal"], feeds: [] },
      { name: "B-Delay", kind: "delay", users: ["Kick"], feeds: [] },
    ]);
    expect(paletteText(l.palette)).toBe("1 shared reverb, 1 shared delay.");
    expect(landscapeNotes(l).map((n) => n.text)).toEqual([
      "Dry delay: B-Delay sends into no reverb, so its repeats sit in front of everything. Send it a little of the room or plate.",
      "Private effects: Pads (Hall Verb). Each one is its own space; a send to a shared return puts it in the same place as the rest.",
      "Dry and forward: Drums and Bass uses no shared space. Fine if that is the intent.",
    ]);
  });
});

describe("the EQ view against the Remote Script", () => {
  it("audits what the fixture holds", async () => {
    const a = await audit(link.command);
    expect(a.tracks).toBe(6);
    expect(a.highPasses.map((h) => [h.track, Math.round(h.hz), h.lowSource])).toEqual([
      ["Kick", 30, true],
      ["Vocal", 60, false],
    ]);
    expect(highPassText(a)).toBe(
      "High-pass on 2 of 6 tracks: Kick 30 Hz and Vocal 60 Hz. On Kick a low shelf does the same job without the phase shift above the cut.",
    );
    expect(a.returns.map((r) => [r.name, r.kind, r.effectIndex, r.hasEq])).toEqual([
      ["A-Reverb", "reverb", 0, false],
      ["B-Delay", "delay", 0, true],
    ]);
  });

  it("puts an EQ Eight with the gentle cuts after the reverb of a return without one", async () => {
    const reverb = (await audit(link.command)).returns[0];
    await expect(addEq(link.command, reverb)).resolves.toBe(
      "Added an EQ Eight after the reverb on A-Reverb: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz. Switch it off in Live if you prefer the return as it was.",
    );
    const params = ((await link.command("get_device_parameters", { return_index: 0, device_index: 1 })).result as {
      device: string;
      parameters: { name: string; display?: string }[];
    });
    const shown = (name: string) => params.parameters.find((p) => p.name === name)?.display;
    expect(params.device).toBe("EQ Eight");
    expect([shown("1 Filter Type A"), shown("2 Filter Type A"), shown("8 Filter Type A")]).toEqual(["Low Cut 12", "Bell", "High Cut 12"]);
    const after = (await audit(link.command)).returns[0];
    expect([after.hasEq, Math.round(after.lowCutHz!), Math.round(after.highCutHz!)]).toEqual([true, 200, 6000]);
  });
});

describe("Bypass my chain against the Remote Script", () => {
  it("switches off what sits before Kestrine and puts the chain back exactly as it was", async () => {
    const was = await chainOf(5);
    const { deps, trace, shown } = frames(-30, (hz) => (hz >= 2000 && hz < 6000 ? -24 : hz >= 60 && hz < 250 ? -32 : -30));
    await bypassChain("Vocal", deps);
    const done = bypassStore.get();
    expect(done.kind === "done" && done.text).toBe("presence +6.0 dB, bass -2.0 dB raw against processed.");
    expect(shown[0][10]).toBe(-30);
    expect(await chainOf(5)).toEqual(was.map((d, i) => ({ ...d, on: i >= 3 })));
    await putBackChain(deps);
    expect(bypassStore.get()).toEqual({ kind: "note", text: "Chain put back." });
    expect(await chainOf(5)).toEqual(was);
    expect(trace).toEqual(["bypass chain start", "bypass chain on Vocal: devices 0,1,2 off", "bypass chain on Vocal: put back"]);
  });

  it("bypasses the master's devices when this instance is named after the master", async () => {
    const { deps } = frames(-30);
    await bypassChain("Main", deps);
    expect(await chainOf(-1)).toEqual([
      { name: "Glue Compressor", on: false },
      { name: "Limiter", on: false },
    ]);
    const done = bypassStore.get();
    expect(done.kind === "done" && done.text).toBe("the spectrum barely moved: the chain is not doing much tonally.");
    await putBackChain(deps);
    expect((await chainOf(-1)).map((d) => d.on)).toEqual([true, true]);
  });

  it("refuses to switch other devices on when the chain changed in between", async () => {
    const { deps } = frames(-30);
    await bypassChain("Vocal", deps);
    await link.command("move_device", { track_index: 5, device_index: 2, to_index: 0 });
    await putBackChain(deps);
    const s = bypassStore.get();
    expect(s.kind === "done" && s.error).toBe(
      "The chain on Vocal changed while it was off, so nothing was switched back on. Switch Vocal EQ, Compressor, Auto Filter back on in Live.",
    );
    expect((await chainOf(5)).map((d) => d.on)).toEqual([false, false, false, true]);
  });

  it("shows a put back that Live did not confirm as failed, naming the devices still off", async () => {
    const { deps } = frames(-30);
    await bypassChain("Vocal", deps);
    writeFileSync(join(control, "quit"), "");
    await until(() => fake!.exitCode !== null, 5000);
    await putBackChain(deps);
    const s = bypassStore.get();
    expect(s.kind).toBe("done");
    expect(s.kind === "done" && s.error).toBe(
      "Put back failed (The connection to Live was lost.): Vocal EQ, Compressor, Auto Filter stayed off on Vocal. Switch them on in Live.",
    );
  });

  it("refuses while a scenario plays instead of what Live sends, and switches nothing off", async () => {
    const was = await chainOf(5);
    const { deps, trace } = frames(-30, () => -34, () => 'the built-in scenario "Kick and bass cancelling"');
    await bypassChain("Vocal", deps);
    expect(bypassStore.get()).toEqual({
      kind: "note",
      text: 'Kestrine hears the built-in scenario "Kick and bass cancelling" instead of what Live sends, so switching your chain off would show nothing; nothing was changed in Live. Turn it off first.',
    });
    expect(await chainOf(5)).toEqual(was);
    expect(trace).toEqual(["bypass chain start"]);
  });

  it("names a track it cannot find", async () => {
    const { deps } = frames(-30);
    await bypassChain("Strings", deps);
    expect(bypassStore.get()).toEqual({
      kind: "note",
      text: 'No Live track is called "Strings". Name this instance after its track first (Live pill, Find my track).',
    });
  });
});
