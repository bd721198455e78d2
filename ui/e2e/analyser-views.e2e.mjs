import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, settle } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { floats, spectrumPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const emit = (page, id, payload) => page.evaluate(([i, p]) => window.__mock.emit(i, p), [id, payload]);
const lastCall = (page, name, pick) =>
  page.evaluate(([n, k]) => window.__mock.calls.filter((c) => c.name === n && (!k || k in c.arg)).at(-1)?.arg, [name, pick]);
const legend = (page) => page.locator(".display--spectrum .plot-key__item").allTextContents();
// The key is text that follows the frames a few times a second: it shows a frame's peers once its
// interval is over, so wait for the expected key, then compare (the message names any difference).
const legendShows = async (page, expected) => {
  await page
    .waitForFunction(
      (want) => JSON.stringify([...document.querySelectorAll(".display--spectrum .plot-key__item")].map((e) => e.textContent)) === JSON.stringify(want),
      expected,
      { timeout: 5000 },
    )
    .catch(() => {});
  assert.deepEqual(await legend(page), expected);
};

const bands = (offset) => floats(Array.from({ length: 121 }, (_, k) => -40 - k * 0.1 + offset));
const curve = (n, level) => floats(Array.from({ length: n }, (_, k) => level - k * 0.5));

test("peer chips hide and show peers and send the peer filter", async () => {
  const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
  await page.locator('[data-display="spectrum"]').waitFor();
  const peers = [
    { id: 2, name: "Bass", colour: "#4FD1C5" },
    { id: 3, name: "<b>Keys</b>", colour: "#F6AD55" },
  ];
  await emit(page, "kestrineSpectrum", spectrumPayload(-40, { peers: { peers, refPeer: "" }, peerTraces: peers.map((p, i) => ({ ...p, bands: bands(-i) })) }));
  const chips = page.getByRole("group", { name: "Show" });
  await chips.getByRole("button", { name: "<b>Keys</b>" }).waitFor();
  await legendShows(page, ["Main", "Overlap · 3", "Bass", "<b>Keys</b>"]);
  assert.equal(await chips.getByRole("button", { name: "Kestrine 1" }).getAttribute("title"), "Hide this track's trace");

  await chips.getByRole("button", { name: "Bass" }).click();
  await page.waitForFunction(() => Array.isArray(window.__mock.calls.filter((c) => c.name === "kestrineSetAnalyser" && "peerFilter" in c.arg).at(-1).arg.peerFilter));
  assert.deepEqual(await lastCall(page, "kestrineSetAnalyser", "peerFilter"), { showPeers: true, crowd: true, peerFilter: ["<b>Keys</b>"], overlaySnapshots: [] });
  await legendShows(page, ["Main", "Overlap · 2", "<b>Keys</b>"]);
  assert.equal(await chips.getByRole("button", { name: "Bass" }).getAttribute("title"), "Show Bass");

  await chips.getByRole("button", { name: "All" }).click();
  await page.waitForFunction(() => window.__mock.calls.filter((c) => c.name === "kestrineSetAnalyser" && "peerFilter" in c.arg).at(-1).arg.peerFilter === null);
  assert.equal(await chips.getByRole("button", { name: "All" }).count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("two snapshot traces of the live block draw an envelope with zone verdicts; other sizes are left out", async () => {
  const { page, context } = await openPage(browser, { init: [mockBackend()] });
  await page.locator('[data-display="spectrum"]').waitFor();
  // 64-point block at 48 kHz: 750 Hz per bin, so every bin lies in Mid, Presence or Air.
  const traces = [
    { name: "Ref A", avg: curve(33, -60) },
    { name: "Ref B", avg: curve(33, -58) },
  ];
  await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshotTraces: traces }));
  await page.getByText(/^vs refs: /).waitFor();
  assert.deepEqual(await legend(page), ["Main", "Envelope · 2 refs"]);
  assert.equal(await page.locator(".plot-verdict").textContent(), "vs refs: Mid +18.0 dB over · Presence +18.0 dB over · Air +18.0 dB over");
  assert.equal(await page.locator(".plot-verdict--warn").count(), 1);

  // An event without the key keeps the traces; one with other-sized traces drops the envelope.
  await emit(page, "kestrineSpectrum", spectrumPayload(-59));
  await page.getByText("vs refs: inside the envelope").waitFor();
  await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshotTraces: traces.map((t) => ({ ...t, avg: curve(65, -60) })) }));
  await page.waitForFunction(() => document.querySelectorAll(".plot-verdict").length === 0);
  assert.deepEqual(await legend(page), ["Main"]);
  await context.close();
});

test("the time window and trigger reach the scope settings, anchored on the beat gate", async () => {
  const { page, context } = await openPage(browser, { init: [mockBackend()] });
  await page.locator('[data-display="wave"]').waitFor();
  await page.getByRole("button", { name: "Time" }).click();
  const option = page.getByRole("option", { name: /2 bars/ });
  assert.equal(await option.textContent(), "2 barsfrom the beat");
  await option.click();
  await page.getByRole("radiogroup", { name: "Update on beat" }).getByRole("radio", { name: "3" }).click();
  await page.getByRole("button", { name: "Trigger" }).click();
  await page.waitForFunction(() => window.__mock.calls.filter((c) => c.name === "kestrineSetScope").at(-1).arg.trigger === false);
  assert.deepEqual(await lastCall(page, "kestrineSetScope"), { windowMs: 100, windowBeats: 0, windowBars: 2, anchorBeat: 3, trigger: false });
  await context.close();
});

test("the focus layout shows one display at a time, chosen with the Display control", async () => {
  const { page, context } = await openPage(browser, { query: "layout=focus", init: [mockBackend()] });
  await page.locator('[data-display="spectrum"]').waitFor();
  assert.equal(await page.locator('[data-display="wave"]').count(), 0);
  await page.getByRole("radiogroup", { name: "Display" }).getByRole("radio", { name: "Wave" }).click();
  await page.locator('[data-display="wave"]').waitFor();
  assert.equal(await page.locator('[data-display="spectrum"]').count(), 0);
  await context.close();
});

for (const [layout, query, cards] of [
  ["grid", "layout=grid", 6],
  ["tabs", "", 1],
]) {
  test(`${layout}: a display's Focus toggle shows that display alone, and Escape brings the others back`, async () => {
    const { page, context } = await openPage(browser, { query, init: [mockBackend()] });
    await page.locator('[data-display="spectrum"]').waitFor();
    await page.getByRole("region", { name: "Wave" }).getByRole("button", { name: "Focus" }).click();
    assert.deepEqual(await page.locator(".card__title").allTextContents(), ["Analyser"]);
    assert.equal(await page.locator('[data-display="spectrum"]').count(), 0);
    await page.keyboard.press("Escape");
    await page.locator('[data-display="spectrum"]').waitFor();
    await settle(page);
    assert.equal(await page.locator(".card").count(), cards);
    assert.equal(await page.locator('[data-display="spectrum"]').count(), 1);
    assert.equal(await page.getByRole("region", { name: "Wave" }).getByRole("button", { name: "Focus" }).getAttribute("aria-pressed"), "false");
    await context.close();
  });
}
