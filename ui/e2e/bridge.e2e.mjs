import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, settle } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { metersPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const calls = (page) => page.evaluate(() => window.__mock.calls);
const relayEvents = (page, eventId) =>
  page.evaluate((id) => window.__mock.relayEvents.filter((e) => e.eventId === id).map((e) => e.payload), eventId);

async function waitForCalls(page, count) {
  await page.waitForFunction((n) => window.__mock.calls.length >= n, count);
  return calls(page);
}

describe("with the native backend", () => {
  test("start-up calls go out in order with their exact shapes", async () => {
    const requests = [];
    const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
    page.on("request", (r) => requests.push(new URL(r.url()).pathname));
    const got = await waitForCalls(page, 9);
    const expected = [
      { name: "kestrineSetAnalyser", arg: { block: 8192, channel: 2, refreshMs: 60, avg: 1, maxMode: 0, slope: 0, smoothing: 0, showRef: true, space: true, showPeers: true, reset: true } },
      { name: "kestrineSetScope", arg: { windowMs: 100, windowBeats: 0, windowBars: 0, anchorBeat: 1, trigger: true } },
      { name: "kestrineDebug", arg: { action: "trace", line: "beat gate free" } },
      { name: "kestrineGetPeers" },
      { name: "kestrineSetAnalyser", arg: { showPeers: true, crowd: true, peerFilter: null, overlaySnapshots: [] } },
      { name: "kestrineLive", arg: { action: "status" } },
      { name: "kestrineDebug", arg: { action: "trace", line: "scenario Off" } },
      { name: "kestrineGetInfo" },
      { name: "kestrineLive", arg: { action: "ping" } },
    ];
    // Compared as JSON text so that the key order counts too.
    assert.deepEqual(got.slice(0, 9).map((c) => JSON.stringify(c)), expected.map((c) => JSON.stringify(c)));
    await page.waitForTimeout(300);
    assert.equal((await calls(page)).length, 9, "nothing else is sent at start");
    // Every relay asked for its first update.
    const relays = await page.evaluate(() => window.__mock.relayEvents.filter((e) => e.payload.eventType === "requestInitialUpdate").length);
    assert.equal(relays, 35);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("relay values show on the page and Clear sends toggles and slider gestures", async () => {
    const { page, context, errors } = await openPage(browser, {
      init: [mockBackend({ relays: { toggles: { "listen.sub": true, "listen.mid": true } } })],
    });
    const notice = page.locator(".altering");
    await notice.getByText("listening to Sub + Mid").waitFor();
    await page.evaluate(() => window.__mock.relay("slider", "hp.freq", { eventType: "valueChanged", value: 80 }));
    await notice.getByText("2 changes").waitFor();
    assert.equal(await notice.getAttribute("title"), "Kestrine is changing the sound: listening to Sub + Mid, high-pass 80 Hz");

    await page.getByRole("button", { name: "Clear" }).click();
    await notice.waitFor({ state: "detached" });
    assert.deepEqual(await relayEvents(page, "__juce__togglelisten.sub"), [{ eventType: "requestInitialUpdate" }, { eventType: "valueChanged", value: false }]);
    assert.deepEqual(await relayEvents(page, "__juce__togglelisten.mid"), [{ eventType: "requestInitialUpdate" }, { eventType: "valueChanged", value: false }]);
    assert.deepEqual(await relayEvents(page, "__juce__sliderhp.freq"), [
      { eventType: "requestInitialUpdate" },
      { eventType: "sliderDragStarted" },
      { eventType: "valueChanged", value: 10 },
      { eventType: "sliderDragEnded" },
    ]);
    // Nothing that did not alter is touched.
    assert.deepEqual(await relayEvents(page, "__juce__sliderlp.freq"), [{ eventType: "requestInitialUpdate" }]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a combo whose relay reports no choices still reads and sends through the fallback labels", async () => {
    const { page, context } = await openPage(browser, {
      init: [mockBackend({ relays: { combos: { monitor: { choices: [], value: 1 / 3 } } } })],
    });
    const notice = page.locator(".altering");
    await notice.getByText("mono").waitFor();
    await page.evaluate(() => window.__mock.relay("comboBox", "monitor", { eventType: "valueChanged", value: 1 }));
    await notice.getByText("side").waitFor();
    await page.getByRole("button", { name: "Clear" }).click();
    await notice.waitFor({ state: "detached" });
    const sent = await relayEvents(page, "__juce__comboBoxmonitor");
    assert.deepEqual(sent.at(-1), { eventType: "valueChanged", value: 0 });
    await context.close();
  });

  test("a change of the simulated scene is traced with its name", async () => {
    const { page, context } = await openPage(browser, { init: [mockBackend()] });
    await waitForCalls(page, 9);
    await page.evaluate(() => window.__mock.relay("comboBox", "simulate", { eventType: "valueChanged", value: 0.5 }));
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.arg?.line === "scenario Too hot"));
    const traces = await page.evaluate(() => window.__mock.calls.filter((c) => c.arg?.action === "trace").map((c) => c.arg.line));
    assert.deepEqual(traces, ["beat gate free", "scenario Off", "scenario Too hot"]);
    await context.close();
  });

  test("the transport readout and the host-cost readout in the settings follow the meters event", async () => {
    const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
    const transport = page.locator(".transport");
    await transport.getByText("no clock").waitFor();
    await page.evaluate(
      (p) => window.__mock.emit("kestrineMeters", p),
      metersPayload({ transport: { playing: true, bpm: 121.5, ppq: 18.5, barStart: 16, sigNum: 4, sigDen: 4 } }),
    );
    await transport.getByText("121.5 BPM · bar 5.3").waitFor();
    assert.equal(await transport.getAttribute("title"), "Host transport");
    await page.waitForFunction(() => document.querySelector(".transport__dot")?.style.opacity === "0.6");
    await page.evaluate(
      (p) => window.__mock.emit("kestrineMeters", p),
      metersPayload({ transport: { playing: false, bpm: 121.5, ppq: 18.75, barStart: 16, sigNum: 4, sigDen: 4 } }),
    );
    await page.waitForFunction(() => document.querySelector(".transport").title === "Host transport stopped");
    // The dot follows in the next animation frame.
    await page.waitForFunction(() => document.querySelector(".transport__dot").style.opacity === "0.3");
    // The host-cost readout sits in the settings, under Diagnostics.
    await page.locator(".settings-cog").click();
    await page.locator("#settings-nav-diagnostics").click();
    const cost = page.locator(".host-cost");
    await cost.getByText("0.8 ms").waitFor();
    assert.match(await cost.getAttribute("title"), /^Message-thread time per tick: meters 0\.3 ms, spectrum 0\.4 ms of which peers 0\.1 ms\. Page: \d+% of frames ran late\.$/);

    await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), metersPayload({ transport: { playing: true, bpm: 0, ppq: 3, barStart: 0 } }));
    await transport.getByText("no clock").waitFor();
    // A payload that is not an object is ignored.
    await page.evaluate(() => window.__mock.emit("kestrineMeters", "garbage"));
    await page.evaluate(() => window.__mock.emit("kestrineMeters", [1, 2]));
    await page.waitForTimeout(100);
    assert.equal(await transport.textContent(), "no clock");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("native calls that fail, never answer or answer the wrong type do not break the page", async () => {
    const { page, context, errors } = await openPage(browser, {
      init: [mockBackend({ replies: { kestrineGetInfo: { __fail: true }, kestrineGetPeers: "oops", "kestrineLive:status": 42 } })],
    });
    await waitForCalls(page, 9);
    await page.keyboard.press("Control+Shift+D");
    await page.getByText("Saved state.json, trace.txt").waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});

// The frames a ticket makes the page fetch, served as the program would (in text form).
const serveMeters = (page) =>
  page.route("**/frames/kestrineMeters*", (route) => route.fulfill({ status: 200, contentType: "application/octet-stream", body: JSON.stringify(metersPayload()) }));

// What a meters ticket makes the page fetch: the query it asks with ("" for the whole frame).
async function metersAsk(page, frame) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => new URL(r.url()).pathname.endsWith("/frames/kestrineMeters")),
    page.evaluate((n) => window.__mock.emit("kestrineMeters", { frame: n }), frame),
  ]);
  return new URL(request.url()).search;
}

describe("the part of the meters frames the page fetches", () => {
  test("carries the wave only while the wave display is shown and not held", async () => {
    const { page, context, errors } = await openPage(browser, { query: "layout=focus", init: [mockBackend()] });
    await serveMeters(page);
    await page.locator('[data-display="spectrum"]').waitFor();
    const steps = [
      ["the spectrum beside the goniometer", async () => {}, "?nowave"],
      ["the wave shown", () => page.getByRole("radiogroup", { name: "Display" }).getByRole("radio", { name: "Wave" }).click(), ""],
      ["the wave held", () => page.getByRole("button", { name: "Hold" }).click(), "?nowave"],
      ["the wave let go", () => page.getByRole("button", { name: "Held" }).click(), ""],
    ];
    let frame = 0;
    for (const [step, act, query] of steps) {
      await act();
      await settle(page);
      assert.equal(await metersAsk(page, ++frame), query, step);
    }
    assert.deepEqual(errors, []);
    await page.unroute("**/frames/kestrineMeters*");
    await context.close();
  });

  for (const [tab, query] of [
    ["loudness", "?lean"], // nothing there draws from the meters
    ["phase", "?nowave"], // the goniometer draws the scope alone
    ["analyser", ""], // the wave display
  ]) {
    test(`on the ${tab} tab it asks with "${query}"`, async () => {
      const { page, context, errors } = await openPage(browser, { query: `tab=${tab}`, init: [mockBackend()] });
      await serveMeters(page);
      await page.waitForFunction((t) => window.__kestrineRender?.().tab === t, tab);
      await settle(page);
      assert.equal(await metersAsk(page, 1), query);
      assert.deepEqual(errors, []);
      await page.unroute("**/frames/kestrineMeters*");
      await context.close();
    });
  }
});

describe("debug report shortcut", () => {
  for (const combo of ["Control+Shift+D", "Meta+Shift+D"]) {
    test(`${combo} saves a report with the page state`, async () => {
      const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
      await waitForCalls(page, 9);
      await page.keyboard.press(combo);
      await page.getByText("Saved state.json, trace.txt (no screenshot on this platform)").waitFor();
      const dump = (await calls(page)).find((c) => c.name === "kestrineDebug" && c.arg.action === "dump");
      assert.deepEqual(Object.keys(dump.arg.page), [
        "view", "timeBase", "trigger", "beatGate", "hold", "focus", "displayFocus", "showWave", "showSpectrum", "showSpace",
        "showStage", "showPeers", "showCrowd", "showRef", "hiddenPeers", "overlaySnaps", "specRange", "spaceRange", "scenario",
        "theme", "liveConnected", "selfIsBus", "render",
      ]);
      assert.deepEqual(Object.keys(dump.arg.page.render), ["drawn", "displays", "frames", "framesBySocket", "clock", "late", "tab", "drawMs", "tabsAt"]);
      // What measurements of the real program read: each display's counts, the frames and the clock.
      assert.deepEqual(dump.arg.page.render.displays.wave, { drawn: dump.arg.page.render.drawn.wave, skipped: 0, shown: true });
      assert.deepEqual(Object.keys(dump.arg.page.render.frames), ["meters", "spectrum"]);
      assert.deepEqual(Object.keys(dump.arg.page.render.clock), ["frames", "late"]);
      assert.equal(dump.arg.page.render.tab, "analyser");
      assert.deepEqual(Object.keys(dump.arg.page.render.tabsAt), ["analyser", "loudness", "key", "depth", "phase", "bands", "assistant"]);
      assert.ok(dump.arg.page.render.drawn.spectrum >= 1, "the spectrum display drew its scales");
      // Each display's mean time per draw: a number once it has drawn, null before.
      assert.deepEqual(Object.keys(dump.arg.page.render.drawMs), Object.keys(dump.arg.page.render.drawn));
      assert.equal(typeof dump.arg.page.render.drawMs.spectrum, "number");
      assert.equal(dump.arg.page.render.drawMs.goniometer, null);
      assert.equal(dump.arg.page.timeBase, "100ms");
      assert.equal(dump.arg.page.scenario, "Off");
      assert.equal(dump.arg.page.theme, "gunmetal");
      await page.getByRole("button", { name: "Open folder" }).click();
      await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "kestrineDebug" && c.arg.action === "open"));
      const open = (await calls(page)).find((c) => c.name === "kestrineDebug" && c.arg.action === "open");
      assert.equal(open.arg.dir, "/home/user/.config/Quorvell/Kestrine/debug/20261216-101500-Kestrine 1");
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("a failed dump shows its error as plain text, never as markup", async () => {
    const error = '<img src=x onerror="window.__owned=1">Could not create <b>/x</b>';
    const { page, context } = await openPage(browser, {
      init: [mockBackend({ replies: { "kestrineDebug:dump": { ok: false, error } } })],
    });
    await waitForCalls(page, 9);
    await page.keyboard.press("Control+Shift+D");
    const note = page.locator(".debug-note");
    await note.waitFor();
    assert.equal(await note.textContent(), error);
    assert.equal(await note.locator("img, b").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    await context.close();
  });
});

describe("without a backend (browser preview)", () => {
  test("runs on sample frames without loading JUCE's library or logging errors", async () => {
    const requests = [];
    const { page, context, errors } = await openPage(browser, {
      init: [[() => { window.__requests = true; }, undefined]],
    });
    page.on("request", (r) => requests.push(new URL(r.url()).pathname));
    await page.reload();
    const transport = page.locator(".transport");
    await transport.getByText(/^120 BPM · bar \d+\.\d$/).waitFor();
    const first = await transport.textContent();
    await page.waitForFunction((t) => document.querySelector(".transport").textContent !== t, first);
    assert.ok(!requests.some((p) => p.endsWith("index2.js")), "the frontend library is not loaded");
    assert.deepEqual(errors, []);
    await context.close();
  });
});

test("with a backend the frontend library is loaded from beside the bundle", async () => {
  const { page, context } = await openPage(browser, { init: [mockBackend()] });
  const requests = [];
  page.on("request", (r) => requests.push(new URL(r.url()).pathname));
  await page.reload();
  await waitForCalls(page, 9);
  assert.ok(requests.includes("/assets/index2.js"));
  await context.close();
});

describe("replies that are not data", () => {
  test("functions this version does not provide leave the page working and show no made-up state", async () => {
    const { page, context, errors } = await openPage(browser, {
      init: [mockBackend({ unavailable: ["kestrineGetPeers", "kestrineLive", "kestrineSnapshotCapture", "quorProject", "kestrineSimSnapshots"] })],
    });
    await waitForCalls(page, 9);
    await page.locator('[data-display="spectrum"]').waitFor();
    // No peers state was made up from the error: no chips, and the dump says Live is not connected.
    assert.equal(await page.locator(".chips").count(), 0);
    await page.keyboard.press("Control+Shift+D");
    await page.getByText("Saved state.json, trace.txt").waitFor();
    const dump = (await calls(page)).find((c) => c.name === "kestrineDebug" && c.arg.action === "dump");
    assert.equal(dump.arg.page.liveConnected, false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("peer chips show the editor's peers before a spectrum frame carries any; the dump names the scenario as the relay labels it", async () => {
    const { page, context, errors } = await openPage(browser, {
      init: [
        mockBackend({
          replies: { kestrineGetPeers: { peers: [{ id: 2, name: "Bass", colour: "#F6AD55" }], refPeer: "", self: { id: 1, name: "Kick", colour: "#4FD1C5" } } },
          relays: { combos: { simulate: { choices: ["Off", "Sine sweep (test)", "Too hot (test)"], value: 2 } } },
        }),
      ],
    });
    const chips = page.getByRole("group", { name: "Show" });
    await chips.getByRole("button", { name: "Bass" }).waitFor();
    await chips.getByRole("button", { name: "Kick" }).waitFor();
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "kestrineDebug" && c.arg.line === "scenario Too hot (test)"));
    await page.keyboard.press("Control+Shift+D");
    await page.getByText("Saved state.json, trace.txt").waitFor();
    const dump = (await calls(page)).find((c) => c.name === "kestrineDebug" && c.arg.action === "dump");
    assert.equal(dump.arg.page.scenario, "Too hot (test)");
    assert.deepEqual(errors, []);
    await context.close();
  });
});
