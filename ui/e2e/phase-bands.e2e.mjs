import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { baseUrl, launchBrowser, openPage, settle } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { metersPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const withStored = (entries) => [
  (e) => {
    for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  },
  entries,
];

/** Everything the page sent to the relays except the first-update requests. */
const sentToRelays = (page) =>
  page.evaluate(() => window.__mock.relayEvents.filter((e) => e.payload.eventType !== "requestInitialUpdate"));

/** Runs `act` and returns what it sent, keyed by relay event id. */
async function sentBy(page, act) {
  const before = (await sentToRelays(page)).length;
  await act();
  await settle(page);
  const sent = (await sentToRelays(page)).slice(before);
  const byId = {};
  // Values read to nine digits: the frontend library's mapping leaves float dust (999.9999999999998).
  const tidy = (p) => ("value" in p ? { ...p, value: nine(p.value) } : p);
  for (const e of sent) (byId[e.eventId] ??= []).push(tidy(e.payload));
  return byId;
}

const nine = (v) => (typeof v === "number" ? Number(v.toPrecision(9)) : v);
const changed = (value) => [{ eventType: "valueChanged", value: nine(value) }];
const gesture = (value) => [{ eventType: "sliderDragStarted" }, { eventType: "valueChanged", value: nine(value) }, { eventType: "sliderDragEnded" }];

// Bands with the sweep section shown and the sweep band in Boost, so every knob takes input.
const bandsPage = (extra = {}) =>
  openPage(browser, {
    query: "tab=bands",
    init: [withStored({ "kestrine.bandsMore": "1" }), mockBackend({ relays: { combos: { "band.mode": { value: 0.5 } } }, ...extra })],
    ...(extra.viewport ? { viewport: extra.viewport } : {}),
  });

const knob = (page, label) => page.getByRole("slider", { name: label, exact: true });

describe("every control writes exactly its parameter", () => {
  test("Phase card", async () => {
    const { page, context, errors } = await openPage(browser, { query: "tab=phase", init: [mockBackend()] });
    await page.getByRole("radio", { name: "Stereo" }).waitFor();
    const table = [
      ["Monitor Mono", () => page.getByRole("radio", { name: "Mono" }).click(), "__juce__comboBoxmonitor", changed(1 / 3)],
      ["Monitor Side", () => page.getByRole("radio", { name: "Side" }).click(), "__juce__comboBoxmonitor", changed(1)],
      ["Invert L", () => page.getByRole("button", { name: "Invert L" }).click(), "__juce__togglepolarity.left", changed(true)],
      ["Invert R", () => page.getByRole("button", { name: "Invert R" }).click(), "__juce__togglepolarity.right", changed(true)],
      ["Level match", () => page.getByRole("button", { name: "Level match" }).click(), "__juce__togglelevelmatch", changed(true)],
    ];
    for (const [control, act, relay, expected] of table) {
      assert.deepEqual(await sentBy(page, act), { [relay]: expected }, control);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("Bands card", async () => {
    const { page, context, errors } = await bandsPage();
    await knob(page, "Bell").waitFor();
    const chip = (name) => () => page.getByRole("button", { name, exact: true }).click();
    const home = (label) => async () => {
      await knob(page, label).focus();
      await page.keyboard.press("Home");
    };
    const table = [
      ["Sub", chip("Sub <50"), "__juce__togglelisten.sub", changed(true)],
      ["Kick & Bass", chip("Kick & Bass 50–250"), "__juce__togglelisten.kickbass", changed(true)],
      ["Low-mid", chip("Low-mid 250–500"), "__juce__togglelisten.lowmid", changed(true)],
      ["Mid", chip("Mid 500–2k"), "__juce__togglelisten.mid", changed(true)],
      ["Presence", chip("Presence 2k–4k"), "__juce__togglelisten.presence", changed(true)],
      ["Highs", chip("Highs 4k–8k"), "__juce__togglelisten.highs", changed(true)],
      ["Air", chip("Air >8k"), "__juce__togglelisten.air", changed(true)],
      ["100 Bloom", chip("100 Bloom"), "__juce__toggletrouble.100", changed(true)],
      ["250 Blanket", chip("250 Blanket"), "__juce__toggletrouble.250", changed(true)],
      ["500 Boxy", chip("500 Boxy"), "__juce__toggletrouble.500", changed(true)],
      ["4k Harsh", chip("4k Harsh"), "__juce__toggletrouble.4k", changed(true)],
      ["6k Vocal edge", chip("6k Vocal edge"), "__juce__toggletrouble.6k", changed(true)],
      ["trouble mode Cut", () => page.getByRole("radiogroup", { name: "Trouble spot mode" }).getByRole("radio", { name: "Cut" }).click(), "__juce__comboBoxtrouble.cut", changed(1)],
      ["Pink noise", chip("Pink noise"), "__juce__toggletrainer", changed(true)],
      ["band mode Notch", () => page.getByRole("radiogroup", { name: "Band mode" }).getByRole("radio", { name: "Notch" }).click(), "__juce__comboBoxband.mode", changed(1)],
      ["band mode Boost", () => page.getByRole("radiogroup", { name: "Band mode" }).getByRole("radio", { name: "Boost" }).click(), "__juce__comboBoxband.mode", changed(0.5)],
      ["Slope 48 dB", () => page.getByRole("radio", { name: "48 dB" }).click(), "__juce__comboBoxxover.slope", changed(1)],
      ["Solo low", chip("Solo low"), "__juce__togglexover.solo.low", changed(true)],
      ["Solo mid", chip("Solo mid"), "__juce__togglexover.solo.mid", changed(true)],
      ["Solo high", chip("Solo high"), "__juce__togglexover.solo.high", changed(true)],
      ["High-pass", home("High-pass"), "__juce__sliderhp.freq", gesture(10)],
      ["Low-pass", home("Low-pass"), "__juce__sliderlp.freq", gesture(100)],
      ["Output", home("Output"), "__juce__slideroutput.gain", gesture(-24)],
      ["Frequency", home("Frequency"), "__juce__sliderband.freq", gesture(20)],
      ["Q", home("Q"), "__juce__sliderband.q", gesture(0.3)],
      ["Bell", home("Bell"), "__juce__sliderband.gain", gesture(0)],
      ["Low", home("Low"), "__juce__sliderxover.gain.low", gesture(-24)],
      ["Mid gain", home("Mid"), "__juce__sliderxover.gain.mid", gesture(-24)],
      ["High", home("High"), "__juce__sliderxover.gain.high", gesture(-24)],
      ["Low x-over", home("Low x-over"), "__juce__sliderxover.low", gesture(20)],
      ["High x-over", home("High x-over"), "__juce__sliderxover.high", gesture(500)],
      [
        "Simulate",
        async () => {
          const scenarios = page.getByRole("button", { name: "Built-in scenario" });
          assert.match(await scenarios.textContent(), /Simulate/, "the first scenario reads Simulate");
          await scenarios.click();
          await page.getByRole("option", { name: "Too hot" }).click();
        },
        "__juce__comboBoxsimulate",
        changed(0.5),
      ],
    ];
    for (const [control, act, relay, expected] of table) {
      assert.deepEqual(await sentBy(page, act), { [relay]: expected }, control);
    }
    await page.getByText('Playing "Too hot" instead of the track').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("Full and Clear switch off only the bands that are on; Alt+click sweeps without switching the spot", async () => {
    const { page, context } = await openPage(browser, {
      query: "tab=bands",
      init: [mockBackend({ relays: { toggles: { "listen.sub": true, "listen.air": true, "trouble.250": true } } })],
    });
    const full = page.getByRole("button", { name: "Full", exact: true });
    await page.getByRole("button", { name: "Sub <50" }).and(page.locator('[aria-pressed="true"]')).waitFor();
    assert.equal(await full.getAttribute("aria-pressed"), "false");
    assert.deepEqual(await sentBy(page, () => full.click()), {
      "__juce__togglelisten.sub": changed(false),
      "__juce__togglelisten.air": changed(false),
    });
    assert.equal(await full.getAttribute("aria-pressed"), "true");
    assert.deepEqual(await sentBy(page, () => page.getByRole("button", { name: "Clear", exact: true }).last().click()), {
      "__juce__toggletrouble.250": changed(false),
    });
    // The header's Clear is the first; the trouble chips' Clear has gone with the last spot.
    assert.equal(await page.locator(".bands").getByRole("button", { name: "Clear" }).count(), 0);

    const sent = await sentBy(page, () => page.getByRole("button", { name: "4k Harsh" }).click({ modifiers: ["Alt"] }));
    assert.deepEqual(sent, {
      "__juce__sliderband.freq": gesture(4000),
      "__juce__sliderband.q": gesture(2),
      "__juce__comboBoxband.mode": changed(0.5),
    });
    await context.close();
  });
});

describe("controls follow the native side", () => {
  test("values changed by the host show on both cards", async () => {
    const { page, context, errors } = await bandsPage();
    await knob(page, "Bell").waitFor();
    const relay = (kind, id, value) => page.evaluate(([k, i, v]) => window.__mock.relay(k, i, { eventType: "valueChanged", value: v }), [kind, id, value]);
    const knobs = [
      ["hp.freq", 80, "High-pass", "80 Hz"],
      ["lp.freq", 12000, "Low-pass", "12.0 kHz"],
      ["output.gain", 1.5, "Output", "+1.5 dB"],
      ["band.freq", 4160, "Frequency", "4.16 kHz"],
      ["band.q", 4, "Q", "4.00"],
      ["band.gain", 6, "Bell", "+6.0 dB"],
      ["xover.gain.low", -3, "Low", "-3.0 dB"],
      ["xover.gain.mid", 2, "Mid", "+2.0 dB"],
      ["xover.gain.high", 0, "High", "0.0 dB"],
      ["xover.low", 150, "Low x-over", "150 Hz"],
      ["xover.high", 999.6, "High x-over", "1000 Hz"],
    ];
    for (const [id, value, label, text] of knobs) {
      await relay("slider", id, value);
      await page.waitForFunction(([l, t]) => document.querySelector(`[role="slider"][aria-label="${l}"]`)?.getAttribute("aria-valuetext") === t, [label, text]);
    }
    const pressed = [
      ["listen.kickbass", "Kick & Bass 50–250"],
      ["trouble.6k", "6k Vocal edge"],
      ["trainer", "Pink noise"],
      ["xover.solo.mid", "Solo mid"],
    ];
    for (const [id, name] of pressed) {
      await relay("toggle", id, true);
      await page.getByRole("button", { name, exact: true }).and(page.locator('[aria-pressed="true"]')).waitFor();
    }
    await page.getByText("Hearing pink noise, not the track").waitFor();
    await relay("comboBox", "band.mode", 0.75);
    await page.getByRole("radiogroup", { name: "Band mode" }).getByRole("radio", { name: "Cut", checked: true }).waitFor();
    await page.waitForFunction(() => document.querySelector('[role="slider"][aria-label="Bell"]').getAttribute("aria-valuetext") === "-6.0 dB");
    await relay("comboBox", "trouble.cut", 1);
    await page.getByRole("radiogroup", { name: "Trouble spot mode" }).getByRole("radio", { name: "Cut", checked: true }).waitFor();
    await relay("comboBox", "xover.slope", 1);
    await page.getByRole("radio", { name: "48 dB", checked: true }).waitFor();
    await relay("comboBox", "simulate", 0.1);
    await page.getByText('Playing "Kick and bass adding" instead of the track').waitFor();
    // Off disables the sweep knobs; Boost and Cut alone enable the bell.
    await relay("comboBox", "band.mode", 0);
    await page.waitForFunction(() => document.querySelector('[role="slider"][aria-label="Frequency"]').getAttribute("aria-disabled") === "true");
    assert.deepEqual(await sentBy(page, async () => {
      await knob(page, "Frequency").focus();
      await page.keyboard.press("End");
      await knob(page, "Q").dispatchEvent("dblclick");
    }), {}, "a disabled knob takes no input");
    await relay("comboBox", "band.mode", 0.25);
    assert.equal(await knob(page, "Bell").getAttribute("aria-disabled"), "true");
    assert.equal(await knob(page, "Q").getAttribute("aria-disabled"), null);

    await page.getByRole("tab", { name: "Phase" }).click();
    for (const [id, name] of [["polarity.left", "Invert L"], ["polarity.right", "Invert R"], ["levelmatch", "Level match"]]) {
      await relay("toggle", id, true);
      await page.getByRole("button", { name }).and(page.locator('[aria-pressed="true"]')).waitFor();
    }
    await relay("comboBox", "monitor", 2 / 3);
    await page.getByRole("radio", { name: "Mid", checked: true }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("knob gestures", () => {
  const start = 10 * Math.pow(2000, 0.2); // High-pass at position 0.2
  const at = (position) => 10 * Math.pow(2000, position);

  for (const [name, shift, pixels, position] of [
    ["a plain drag of 110 px moves half the range", false, 110, 0.7],
    ["with Shift 300 px move a quarter", true, 300, 0.45],
  ]) {
    test(`${name}, inside one gesture`, async () => {
      const { page, context } = await bandsPage({ relays: { sliders: { "hp.freq": { value: start } }, combos: { "band.mode": { value: 0.5 } } } });
      const k = knob(page, "High-pass");
      await page.waitForFunction(() => Number(document.querySelector('[role="slider"][aria-label="High-pass"]').getAttribute("aria-valuenow")) === 0.2);
      const box = await k.boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height - 4; // room above for the whole drag
      const sent = await sentBy(page, async () => {
        if (shift) await page.keyboard.down("Shift");
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x, y - pixels / 2, { steps: 5 });
        await page.mouse.move(x, y - pixels, { steps: 5 });
        await page.mouse.up();
        if (shift) await page.keyboard.up("Shift");
      });
      const events = sent["__juce__sliderhp.freq"];
      assert.equal(Object.keys(sent).length, 1, "nothing but the high-pass");
      assert.deepEqual(events.filter((e) => e.eventType !== "valueChanged"), [{ eventType: "sliderDragStarted" }, { eventType: "sliderDragEnded" }]);
      assert.equal(events[0].eventType, "sliderDragStarted");
      assert.equal(events.at(-1).eventType, "sliderDragEnded");
      assert.ok(events.length > 3, "changes go out during the drag");
      const last = events.at(-2).value;
      assert.ok(Math.abs(last - at(position)) / at(position) < 0.01, `${last} near ${at(position)}`);
      assert.equal(await k.getAttribute("aria-valuenow"), String(position));
      await context.close();
    });
  }

  test("the wheel over a knob turns it and does not scroll the card", async () => {
    const { page, context } = await bandsPage({ viewport: { width: 900, height: 420 } });
    const card = page.locator(".card--bands");
    const k = knob(page, "Output");
    await k.waitFor();
    await k.scrollIntoViewIfNeeded();
    const room = await card.evaluate((c) => {
      c.scrollTop = Math.max(0, c.scrollTop - 20);
      return { top: c.scrollTop, max: c.scrollHeight - c.clientHeight };
    });
    assert.ok(room.top > 0 && room.top < room.max, "the card can scroll both ways here");
    const box = await k.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const up = await sentBy(page, () => page.mouse.wheel(0, -100));
    assert.deepEqual(up, { "__juce__slideroutput.gain": gesture(0.5) });
    const down = await sentBy(page, async () => {
      await page.mouse.wheel(0, 100);
      await page.mouse.wheel(0, 100);
    });
    assert.deepEqual(down, { "__juce__slideroutput.gain": [...gesture(0), ...gesture(-0.5)] });
    assert.equal(await card.evaluate((c) => c.scrollTop), room.top);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    await context.close();
  });

  test("keys and double-click each make one gesture", async () => {
    const { page, context } = await bandsPage();
    const bell = knob(page, "Bell");
    await bell.waitFor();
    await bell.focus();
    assert.deepEqual(await sentBy(page, () => page.keyboard.press("PageUp")), { "__juce__sliderband.gain": gesture(11.4) });
    assert.deepEqual(await sentBy(page, () => page.keyboard.press("Delete")), { "__juce__sliderband.gain": gesture(9) });
    const hp = knob(page, "High-pass");
    await hp.focus();
    await page.keyboard.press("End");
    await page.waitForFunction(() => document.querySelector('[role="slider"][aria-label="High-pass"]').getAttribute("aria-valuetext") === "20.0 kHz");
    await page.keyboard.press("Home");
    await page.waitForFunction(() => document.querySelector('[role="slider"][aria-label="High-pass"]').getAttribute("aria-valuetext") === "Off");
    const freq = knob(page, "Frequency");
    await freq.focus();
    await page.keyboard.press("End");
    const reset = await sentBy(page, () => freq.dblclick());
    // Each press of the double-click is a gesture of its own, then the reset's.
    const events = reset["__juce__sliderband.freq"];
    assert.deepEqual(Object.keys(reset), ["__juce__sliderband.freq"]);
    assert.deepEqual(events.slice(-3), gesture(1000));
    assert.equal(events.filter((e) => e.eventType === "sliderDragStarted").length, events.filter((e) => e.eventType === "sliderDragEnded").length);
    await context.close();
  });
});

describe("the low-end panel", () => {
  const reference = metersPayload({
    refActive: true, refSource: "peer", refPeer: "Bass", refRms: 0.1, refCorr: -0.4, refLowCorr: -0.6, refLowSum: -3,
    refLowBandSum: [-2, -6, -4], refLowBandLevel: [-30, -50, -28],
  });
  const connected = { connected: true, status: "connected", port: 9878, platform: "macos", installed: true };
  const idle = (over) => ({ phase: "idle", ok: true, kind: "polarity", hz: 0, before: -4.2, after: -1.6, delta: 2.6, beforeBands: [0, 0, 0], afterBands: [0, 0, 0], detail: "", error: "", ...over });

  async function panelPage(replies = {}) {
    const opened = await openPage(browser, {
      query: "tab=phase",
      init: [mockBackend({ replies: { "kestrineLive:status": connected, "kestrineLive:ping": connected, ...replies } })],
    });
    const { page } = opened;
    await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), reference);
    await page.getByText("Low end ↔ Ref (<150 Hz)").waitFor();
    return opened;
  }
  const liveCalls = (page) =>
    page.evaluate(() =>
      window.__mock.calls.filter((c) => c.name === "kestrineLive" && String(c.arg.action).startsWith("experiment") && c.arg.action !== "experimentStatus").map((c) => c.arg),
    );
  const traces = (page) =>
    page.evaluate(() => window.__mock.calls.filter((c) => c.arg?.action === "trace" && c.arg.line.startsWith("experiment")).map((c) => c.arg.line));
  const panel = (page) => page.locator(".low-end");

  test("reads the reference: verdict, sum, the deepest band for the cut and the Main ↔ peer bar", async () => {
    const { page, context, errors } = await panelPage();
    await panel(page).getByText("-3.0 dB vs power add").waitFor();
    await panel(page).getByText("Cancelling: Bass and this track are attenuating each other below 150 Hz.", { exact: false }).waitFor();
    await page.getByText("Main ↔ Bass").waitFor();
    // 70 Hz cancels most but sits more than 15 dB below the loudest band.
    const cut = page.getByRole("button", { name: "Cut 120 Hz in Live" });
    await cut.waitFor();
    assert.match(await cut.getAttribute("title"), /a -4 dB bell at 120 Hz on band 8 of an EQ Eight before Kestrine on Kestrine 1,/);
    await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), { ...reference, refLowSum: -0.5, refSource: "sidechain", refPeer: "" });
    await panel(page).getByText("No cancellation: the low end of this track and the reference add like independent sounds.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Polarity flip" }).count(), 1, "a negative sum offers the fix");
    assert.equal(await page.getByRole("button", { name: /^Cut / }).count(), 0, "no cut without a peer reference");
    await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), { ...reference, refLowSum: 2 });
    await panel(page).getByText("Adding up: the low end stacks in phase with Bass.", { exact: false }).waitFor();
    assert.equal(await page.getByRole("group", { name: "Try a fix" }).count(), 0);
    await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), { ...reference, refActive: false, refSource: "none" });
    await panel(page).waitFor({ state: "detached" });
    await page.getByText("pick a track to compare, or connect a sidechain").waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  // What the panel says after Keep or Put back, for each kind of reply.
  for (const [name, keep, reply, shown] of [
    ["kept", true, undefined, "Kept."],
    ["put back", false, undefined, "Polarity put back."],
    ["put back without a detail", false, idle({}), "Put back."],
    ["a resolve that failed", false, idle({ ok: false, error: "Live did not apply the change in time." }), "Live did not apply the change in time."],
    ["a keep that failed without a sentence", true, idle({ ok: false }), "That did not work."],
    ["a function this version lacks", false, { ok: false, error: "This function is not available in this version of Kestrine." }, "This function is not available in this version of Kestrine."],
    ["a reply that is not an object", false, "ok", "The plug-in did not answer."],
  ]) {
    test(`resolving: ${name}`, async () => {
      const { page, context } = await panelPage(reply === undefined ? {} : { "kestrineLive:experimentResolve": reply });
      await page.getByRole("button", { name: "Polarity flip" }).click();
      await panel(page).getByText("-4.2 dB → -1.6 dB: better by 2.6 dB. Polarity flipped on this instance.").waitFor();
      assert.match(await page.getByRole("button", { name: "Keep" }).getAttribute("class"), /button--primary/);
      await page.getByRole("button", { name: keep ? "Keep" : "Put back" }).click();
      await panel(page).getByRole("status").getByText(shown, { exact: true }).waitFor();
      if (shown !== "Kept.") assert.equal(await panel(page).getByText("Kept.", { exact: true }).count(), 0);
      assert.deepEqual(await liveCalls(page), [{ action: "experiment", kind: "polarity", hz: 0 }, { action: "experimentResolve", keep }]);
      assert.deepEqual(await traces(page), ["experiment start polarity ", `experiment ${keep ? "kept" : "put back"}`]);
      await context.close();
    });
  }

  for (const [name, reply, shown] of [
    ["refused", { phase: "idle", ok: false, error: "Pick a reference first: the experiment measures this track against it." }, "Pick a reference first: the experiment measures this track against it."],
    ["failed without a sentence", { phase: "idle", ok: false }, "That did not work."],
    ["not answered with an object", null, "The plug-in did not answer."],
  ]) {
    test(`a start ${name} shows a note and no outcome`, async () => {
      const { page, context } = await panelPage({ "kestrineLive:experiment": reply });
      await page.getByRole("button", { name: "Polarity flip" }).click();
      await panel(page).getByText(shown, { exact: true }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Keep" }).count(), 0);
      await context.close();
    });
  }

  test("a cut runs until its late reply, and about the same highlights Put back", async () => {
    const done = idle({ phase: "done", kind: "cut", hz: 120, before: -3.1, after: -2.7, delta: 0.4, detail: "Band 8 of the EQ Eight on Kestrine 1: bell, -4 dB at 120 Hz." });
    const { page, context } = await panelPage({ "kestrineLive:experiment": { __delayMs: 600, reply: done } });
    await page.getByRole("button", { name: "Cut 120 Hz in Live" }).click();
    await panel(page).getByText("Measuring, cutting 120 Hz in Live, measuring again…").waitFor();
    await panel(page).getByText("-3.1 dB → -2.7 dB: about the same. Band 8 of the EQ Eight on Kestrine 1: bell, -4 dB at 120 Hz.").waitFor();
    assert.match(await page.getByRole("button", { name: "Put back" }).getAttribute("class"), /button--primary/);
    assert.doesNotMatch(await page.getByRole("button", { name: "Keep" }).getAttribute("class"), /button--primary/);
    assert.deepEqual(await liveCalls(page), [{ action: "experiment", kind: "cut", hz: 120 }]);
    assert.deepEqual(await traces(page), ["experiment start cut 120 Hz"]);
    await context.close();
  });
});

// The experiment lives in the editor, not in the panel: a tab switch or a reload never loses its
// outcome, and Keep or Put back still reach it.
describe("the low-end experiment outlives the panel", () => {
  const reference = metersPayload({
    refActive: true, refSource: "peer", refPeer: "Bassé 低音", refRms: 0.1, refLowCorr: -0.6, refLowSum: -3,
    refLowBandSum: [-2, -6, -4], refLowBandLevel: [-30, -50, -28],
  });
  const connected = { connected: true, status: "connected", port: 9878, platform: "macos", installed: true };
  const record = (over) => ({
    phase: "idle", ok: false, kind: "", hz: 0, before: 0, after: 0, delta: 0, beforeBands: [0, 0, 0], afterBands: [0, 0, 0], detail: "", error: "", ...over,
  });
  const flipDone = record({ phase: "done", ok: true, kind: "polarity", before: -4.2, after: -1.6, delta: 2.6, detail: "Polarity flipped on this instance." });
  const cutDone = record({
    phase: "done", ok: true, kind: "cut", hz: 120, before: -3.1, after: -1.9, delta: 1.2, detail: "Band 8 of the EQ Eight on Bassé 低音 🎸: bell, -4 dB at 120 Hz.",
  });
  const flipOutcome = "-4.2 dB → -1.6 dB: better by 2.6 dB. Polarity flipped on this instance.";
  const cutOutcome = "-3.1 dB → -1.9 dB: better by 1.2 dB. Band 8 of the EQ Eight on Bassé 低音 🎸: bell, -4 dB at 120 Hz.";

  async function experimentPage(replies) {
    const opened = await openPage(browser, {
      query: "tab=phase",
      init: [mockBackend({ replies: { "kestrineLive:status": connected, "kestrineLive:ping": connected, ...replies } })],
    });
    await feed(opened.page);
    return opened;
  }
  async function feed(page) {
    await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), reference);
    await page.getByText("Low end ↔ Ref (<150 Hz)").waitFor();
  }
  const panel = (page) => page.locator(".low-end");
  const resolves = (page) => page.evaluate(() => window.__mock.calls.filter((c) => c.arg?.action === "experimentResolve").map((c) => c.arg.keep));
  const statusAsked = (page) => page.evaluate(() => window.__mock.calls.filter((c) => c.arg?.action === "experimentStatus").length);
  async function away(page) {
    await page.getByRole("tab", { name: "Loudness" }).click();
    await panel(page).waitFor({ state: "detached" });
  }
  async function back(page) {
    const before = await statusAsked(page);
    await page.getByRole("tab", { name: "Phase" }).click();
    await page.waitForFunction((n) => window.__mock.calls.filter((c) => c.arg?.action === "experimentStatus").length > n, before);
  }
  async function resolveAndCheck(page, keep, putBackText) {
    await page.getByRole("button", { name: keep ? "Keep" : "Put back" }).click();
    await panel(page).getByText(keep ? "Kept." : putBackText, { exact: true }).waitFor();
    assert.deepEqual(await resolves(page), [keep]);
    assert.equal(await page.getByRole("button", { name: "Put back" }).count(), 0);
  }

  for (const leave of ["while it runs", "once it is done"]) {
    for (const keep of [true, false]) {
      test(`leaving the Phase tab ${leave}, then ${keep ? "Keep" : "Put back"}`, async () => {
        // The editor's status never answers here, so only the start's own reply can bring the outcome.
        const { page, context, errors } = await experimentPage({
          "kestrineLive:experiment": { __hold: "start" },
          "kestrineLive:experimentStatus": { __hold: "status" },
        });
        await page.getByRole("button", { name: "Polarity flip" }).click();
        await panel(page).getByText("Measuring, flipping, measuring again…").waitFor();
        if (leave === "while it runs") {
          await away(page);
          await page.waitForFunction(() => window.__mock.held("start") === 1);
          await page.evaluate((r) => window.__mock.release("start", r), flipDone);
        } else {
          await page.waitForFunction(() => window.__mock.held("start") === 1);
          await page.evaluate((r) => window.__mock.release("start", r), flipDone);
          await panel(page).getByText(flipOutcome).waitFor();
          await away(page);
        }
        await back(page);
        await panel(page).getByText(flipOutcome).waitFor();
        await resolveAndCheck(page, keep, "Polarity put back.");
        assert.deepEqual(errors, []);
        await context.close();
      });
    }
  }

  for (const keep of [true, false]) {
    test(`a reload finds a done cut, and ${keep ? "Keep" : "Put back"} reaches it`, async () => {
      const { page, context, errors } = await experimentPage({});
      await page.evaluate((r) => window.__mock.setReply("kestrineLive:experimentStatus", r), cutDone);
      await page.reload();
      await feed(page);
      await panel(page).getByText(cutOutcome).waitFor();
      const putBack = record({ kind: "cut", hz: 120, ok: true, detail: "Band 8 put back as it was." });
      await page.evaluate((r) => window.__mock.setReply("kestrineLive:experimentResolve", r), putBack);
      await resolveAndCheck(page, keep, "Band 8 put back as it was.");
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("a reload during a run follows it to its outcome", async () => {
    const { page, context, errors } = await experimentPage({});
    await page.evaluate((r) => window.__mock.setReply("kestrineLive:experimentStatus", r), record({ phase: "measuring", kind: "cut", hz: 120 }));
    await page.reload();
    await feed(page);
    await panel(page).getByText("Measuring, cutting 120 Hz in Live, measuring again…").waitFor();
    await page.evaluate((r) => window.__mock.setReply("kestrineLive:experimentStatus", r), cutDone);
    await panel(page).getByText(cutOutcome).waitFor();
    assert.equal(await page.getByRole("button", { name: "Put back" }).count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a reload during a run that then fails shows why", async () => {
    const { page, context } = await experimentPage({});
    await page.evaluate((r) => window.__mock.setReply("kestrineLive:experimentStatus", r), record({ phase: "applying", kind: "cut", hz: 120 }));
    await page.reload();
    await feed(page);
    await panel(page).getByText("Measuring, cutting 120 Hz in Live, measuring again…").waitFor();
    await page.evaluate((r) => window.__mock.setReply("kestrineLive:experimentStatus", r), record({ kind: "cut", hz: 120, error: "Live did not apply the change in time." }));
    await panel(page).getByText("Live did not apply the change in time.", { exact: true }).waitFor();
    await context.close();
  });

  test("a put back the editor could not do keeps Keep and Put back with the reason", async () => {
    const failed = { ...cutDone, error: "The EQ Eight on Bassé 低音 🎸 is no longer where the experiment changed it, so band 8 was not put back." };
    const { page, context } = await experimentPage({ "kestrineLive:experimentStatus": cutDone, "kestrineLive:experimentResolve": failed });
    await panel(page).getByText(cutOutcome).waitFor();
    await page.getByRole("button", { name: "Put back" }).click();
    await panel(page).getByText(failed.error, { exact: true }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Put back" }).isEnabled(), true);
    assert.equal(await panel(page).getByText(cutOutcome).count(), 1);
    await context.close();
  });

  test("without a reference a done experiment still offers its way back", async () => {
    const { page, context } = await experimentPage({ "kestrineLive:experimentStatus": flipDone });
    await panel(page).getByText(flipOutcome).waitFor();
    await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), { ...reference, refActive: false, refSource: "none" });
    await page.getByText("pick a track to compare, or connect a sidechain").waitFor();
    await page.getByRole("button", { name: "Put back" }).click();
    await panel(page).getByText("Polarity put back.", { exact: true }).waitFor();
    assert.deepEqual(await resolves(page), [false]);
    await context.close();
  });
});

test("numbers read the same in a host set to another locale", async () => {
  const context = await browser.newContext({ locale: "de-DE", viewport: { width: 1280, height: 900 } });
  const [fn, arg] = mockBackend({ relays: { sliders: { "output.gain": { value: 1.5 }, "band.q": { value: 2.5 } }, combos: { "band.mode": { value: 0.5 } } } });
  await context.addInitScript(fn, arg);
  await context.addInitScript(() => localStorage.setItem("kestrine.bandsMore", "1"));
  const page = await context.newPage();
  assert.equal(await page.evaluate(() => (1.5).toLocaleString()), "1,5", "the browser itself writes a comma here");
  await page.goto(`${baseUrl}?tab=bands`);
  await page.waitForFunction(() => document.querySelector('[role="slider"][aria-label="Output"]')?.getAttribute("aria-valuetext") === "+1.5 dB");
  assert.equal(await knob(page, "Q").getAttribute("aria-valuetext"), "2.50");
  assert.equal(await knob(page, "Frequency").getAttribute("aria-valuetext"), "1.00 kHz");
  await page.evaluate((p) => window.__mock.emit("kestrineMeters", p), metersPayload({ refActive: true, refSource: "sidechain", refRms: 0.1, refLowSum: -2.25, matchGain: 0.5 }));
  await page.getByRole("tab", { name: "Phase" }).click();
  await page.locator(".low-end").getByText("-2.3 dB vs power add").waitFor();
  await page.getByRole("button", { name: "Level match" }).click();
  await page.getByText("-6.0 dB to match reference").waitFor();
  await context.close();
});
