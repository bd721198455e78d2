import { afterEach, describe, expect, it } from "vitest";
import { normaliseExperiment, type ExperimentState } from "../../bridge/liveRecords";
import { afterResolve, type LowEndState } from "./lowEnd";
import { fromStatus, lowEndStore, resetLowEndExperiment, resolveExperiment, startExperiment, syncExperiment, type ExperimentDeps } from "./lowEndExperiment";

const record = (over: object) => normaliseExperiment({ phase: "idle", ok: false, kind: "polarity", ...over })!;
const done = record({ phase: "done", ok: true, before: -4, after: -1, delta: 3, detail: "Polarity flipped on this instance." });
const cutDone = record({ phase: "done", ok: true, kind: "cut", hz: 120, detail: "Band 8 of the EQ Eight on Bassé 低音 🎸: bell, -4 dB at 120 Hz." });

/** A reply the test hands over when it chooses. */
function later<T>() {
  let answer!: (v: T) => void;
  const promise = new Promise<T>((r) => (answer = r));
  return { promise, answer };
}

function fakeEditor() {
  const calls: string[] = [];
  let status: () => Promise<ExperimentState | null> = async () => record({});
  let start = later<ExperimentState | null>();
  let resolve = later<ExperimentState | null>();
  const ticks: (() => void)[] = [];
  const deps: ExperimentDeps = {
    experiment: (kind) => (calls.push(`start ${kind}`), start.promise),
    resolve: (keep) => (calls.push(`resolve ${keep}`), resolve.promise),
    status: () => (calls.push("status"), status()),
    trace: () => {},
    wait: () => new Promise<void>((r) => ticks.push(r)),
  };
  return {
    deps,
    calls,
    setStatus: (s: () => Promise<ExperimentState | null>) => (status = s),
    start: () => start,
    resolve: () => resolve,
    renewStart: () => (start = later()),
    renewResolve: () => (resolve = later()),
    tick: () => ticks.shift()?.(),
    ticksWaiting: () => ticks.length,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const shown = () => lowEndStore.get().state;

afterEach(() => resetLowEndExperiment());

describe("what the editor's status makes of the page's state", () => {
  const running: LowEndState = { kind: "running", experiment: "cut", hz: 120 };
  const note: LowEndState = { kind: "note", text: "Kept." };
  it.each<[string, LowEndState, ExperimentState, LowEndState]>([
    ["a done experiment shows after a reload", { kind: "idle" }, cutDone, { kind: "done", result: cutDone }],
    ["a done experiment replaces a note", note, done, { kind: "done", result: done }],
    ["a running one shows as running", { kind: "idle" }, record({ phase: "measuring", kind: "cut", hz: 120 }), running],
    ["a lost run that failed shows why", running, record({ kind: "cut", hz: 120, error: "Live did not apply the change in time." }), { kind: "note", text: "Live did not apply the change in time." }],
    ["a lost run that ended without a word goes idle", running, record({}), { kind: "idle" }],
    ["an outcome the editor no longer holds goes", { kind: "done", result: done }, record({}), { kind: "idle" }],
    ["an idle editor leaves a note as it is", note, record({ error: "old" }), note],
  ])("%s", (_, current, status, expected) => {
    expect(fromStatus(current, status)).toEqual(expected);
  });

  it("keeps the reason of a failed put back while the outcome stays", () => {
    const current: LowEndState = { kind: "done", result: cutDone, error: "The EQ Eight moved." };
    expect(fromStatus(current, cutDone)).toEqual(current);
  });
});

describe("a resolve's reply", () => {
  it.each<[string, ExperimentState | null, LowEndState]>([
    ["a put back that failed keeps the outcome and says why", { ...cutDone, error: "The EQ Eight on Bassé 低音 🎸 moved." }, { kind: "done", result: cutDone, error: "The EQ Eight on Bassé 低音 🎸 moved." }],
    ["no answer keeps the outcome", null, { kind: "done", result: cutDone, error: "The plug-in did not answer." }],
    ["a put back that landed ends it", record({ ok: true, kind: "cut", detail: "Band 8 put back as it was." }), { kind: "note", text: "Band 8 put back as it was." }],
  ])("%s", (_, reply, expected) => {
    expect(afterResolve(false, reply, cutDone)).toEqual(expected);
  });
});

describe("the experiment outlives the panel", () => {
  it("a start's late reply lands with nothing mounted, and Put back reaches it", async () => {
    const editor = fakeEditor();
    void startExperiment("polarity", 0, editor.deps);
    expect(shown()).toEqual({ kind: "running", experiment: "polarity", hz: 0 });
    editor.start().answer(done);
    await flush();
    expect(shown()).toEqual({ kind: "done", result: done });
    editor.resolve().answer(record({ ok: true, detail: "Polarity put back." }));
    await resolveExperiment(false, editor.deps);
    expect(shown()).toEqual({ kind: "note", text: "Polarity put back." });
    expect(editor.calls).toEqual(["start polarity", "resolve false"]);
  });

  it("a status asked before a start changes nothing once the start is on its way", async () => {
    const editor = fakeEditor();
    const idleStatus = later<ExperimentState | null>();
    editor.setStatus(() => idleStatus.promise);
    const sync = syncExperiment(editor.deps);
    void startExperiment("polarity", 0, editor.deps);
    idleStatus.answer(record({}));
    await sync;
    expect(shown().kind).toBe("running");
    editor.start().answer(done);
    await flush();
    expect(shown().kind).toBe("done");
  });

  it("a status asked before a resolve does not bring the resolved outcome back", async () => {
    const editor = fakeEditor();
    editor.setStatus(async () => done);
    await syncExperiment(editor.deps);
    expect(shown().kind).toBe("done");
    const stale = later<ExperimentState | null>();
    editor.setStatus(() => stale.promise);
    const sync = syncExperiment(editor.deps);
    const resolving = resolveExperiment(true, editor.deps);
    editor.resolve().answer(record({ ok: true }));
    await resolving;
    stale.answer(done);
    await sync;
    expect(shown()).toEqual({ kind: "note", text: "Kept." });
  });

  it("follows a run it did not start until the editor has its outcome", async () => {
    const editor = fakeEditor();
    let now = record({ phase: "baseline", kind: "cut", hz: 70 });
    editor.setStatus(async () => now);
    const sync = syncExperiment(editor.deps);
    await flush();
    expect(shown()).toEqual({ kind: "running", experiment: "cut", hz: 70 });
    now = record({ phase: "settling", kind: "cut", hz: 70 });
    editor.tick();
    await flush();
    expect(shown().kind).toBe("running");
    now = cutDone;
    editor.tick();
    await sync;
    expect(shown()).toEqual({ kind: "done", result: cutDone });
    expect(editor.ticksWaiting()).toBe(0);
  });

  it("stops following when the editor stops answering, and keeps what it showed", async () => {
    const editor = fakeEditor();
    let answer: ExperimentState | null = record({ phase: "measuring", kind: "polarity" });
    editor.setStatus(async () => answer);
    const sync = syncExperiment(editor.deps);
    await flush();
    answer = null;
    editor.tick();
    await sync;
    expect(shown().kind).toBe("running");
  });
});
