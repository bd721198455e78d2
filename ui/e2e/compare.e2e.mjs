import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { metersPayload, spectrumPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const emit = (page, id, payload) => page.evaluate(([i, p]) => window.__mock.emit(i, p), [id, payload]);
const entry = (name, over = {}) => ({ name, created: "2026-12-01T10:00:00.000Z", lufsI: -14, lufsS: -13, lra: 6, truePeak: 0.5, correlation: 0.8, rms: 0.1, peak: 0.5, source: "", ...over });
const snapshotState = (over = {}) => ({ list: [entry("Ref A"), entry("Ref B", { lufsI: -10 })], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "", error: "", ...over });
const lastCall = (page, name) => page.evaluate((n) => window.__mock.calls.filter((c) => c.name === n).at(-1) ?? null, name);

async function open(replies = {}) {
  const opened = await openPage(browser, {
    init: [mockBackend({ replies: { kestrineGetPeers: { peers: [{ id: 2, name: "Bass", colour: "#112233" }], refPeer: "", self: { id: 1, name: "Kick", colour: "#4FD1C5" } }, ...replies } })],
  });
  await opened.page.locator(".compare-bar").waitFor();
  await emit(opened.page, "kestrineSpectrum", spectrumPayload(-40, { snapshot: snapshotState(), peers: { peers: [{ id: 2, name: "Bass", colour: "#112233" }], refPeer: "" } }));
  return opened;
}

describe("compare bar", () => {
  test("the menu lists the references; a snapshot chosen shows at once and is sent", async () => {
    const { page, context, errors } = await open({ kestrineSetReference: { peers: [], refPeer: "", self: { id: 1, name: "Kick", colour: "#4FD1C5" } } });
    await page.locator(".compare-pill", { hasText: "No ref" }).waitFor();
    await page.getByRole("button", { name: "Compare: reference and overlays" }).click();
    const menu = page.getByRole("dialog", { name: "Compare" });
    const radios = menu.getByRole("radiogroup", { name: "Reference source" }).getByRole("radio");
    assert.equal(await radios.count(), 4); // side-chain, Bass, Ref A, Ref B
    await menu.getByRole("radio", { name: /^Ref B / }).check();
    assert.deepEqual((await lastCall(page, "kestrineSetReference")).arg, { snapshot: "Ref B" });
    await page.getByRole("button", { name: "Compare: reference and overlays" }).filter({ hasText: "◎ Ref B" }).waitFor();

    // Ticking both snapshots overlays them and sends the overlay set.
    await menu.getByRole("checkbox", { name: "Overlay Ref A" }).check();
    await menu.getByRole("checkbox", { name: "Overlay Ref B" }).check();
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.name === "kestrineSetAnalyser" && "overlaySnapshots" in c.arg).at(-1).arg.overlaySnapshots.length === 2);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a choice the native side never confirms gives up with a sentence", async () => {
    const { page, context } = await open({ kestrineSetReference: { peers: [], refPeer: "", self: { id: 1, name: "Kick", colour: "#4FD1C5" } } });
    await page.getByRole("button", { name: "Compare: reference and overlays" }).click();
    await page.getByRole("dialog", { name: "Compare" }).getByRole("radio", { name: /^Ref A / }).check();
    await page.locator(".compare-pill", { hasText: "◎ Ref A?" }).waitFor();
    await page.getByText("The reference did not change: Kestrine could not load what you picked.").waitFor({ timeout: 6000 });
    await context.close();
  });

  test("snapshot capture: naming, progress, and the error of a failed capture", async () => {
    const { page, context } = await open({ kestrineSnapshotCapture: true });
    await page.getByRole("button", { name: "◎ Snapshot" }).click();
    const field = page.getByLabel("Snapshot name, Enter to capture");
    assert.equal(await field.inputValue(), "Reference 3");
    await field.fill("Verse");
    await field.press("Enter");
    assert.deepEqual((await lastCall(page, "kestrineSnapshotCapture")).arg, { name: "Verse", seconds: 10 });

    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshot: snapshotState({ capturing: true, name: "Verse", progress: 0.42, source: "10 s" }) }));
    await page.locator(".capture-pill", { hasText: "Capturing 42%" }).waitFor();
    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshot: snapshotState({ capturing: false, error: "Live did not reach bar 9 in time; playback stopped." }) }));
    await page.getByRole("alert").filter({ hasText: "Live did not reach bar 9 in time; playback stopped." }).waitFor();
    await context.close();
  });

  test("the name field keeps 24 characters and restores the name when cleared", async () => {
    const { page, context } = await open({ kestrineSetName: { peers: [], refPeer: "", self: { id: 1, name: "A name of twenty-four ch", colour: "#4FD1C5" } } });
    const name = page.getByLabel("Instance name");
    await page.waitForFunction(() => document.querySelector('[aria-label="Instance name"]').value === "Kick");
    await name.fill("");
    await name.press("Enter");
    assert.equal(await name.inputValue(), "Kick");
    assert.equal(await lastCall(page, "kestrineSetName"), null);
    await name.fill("A name of twenty-four characters and more");
    assert.equal((await name.inputValue()).length, 24);
    await name.press("Enter");
    assert.deepEqual((await lastCall(page, "kestrineSetName")).arg, { name: "A name of twenty-four ch" });
    await context.close();
  });

  test("the Loudness card matches the active snapshot and sets the track against the ticked references", async () => {
    const { page, context } = await openPage(browser, { query: "layout=grid", init: [mockBackend()] });
    await page.locator(".compare-bar").waitFor();
    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshot: snapshotState({ active: "Ref A", wanted: "Ref A" }) }));
    await emit(page, "kestrineMeters", metersPayload({ refSource: "snapshot", refSnapshot: "Ref A", lufsI: -16, lufsS: -16, lra: 6, maxTruePeak: 0.5 }));
    const match = page.getByRole("region", { name: "Match snapshot" });
    await match.getByText("Bring this track up about 3.0 dB to sit where the snapshot did, then compare the shape.").waitFor();
    assert.equal(await match.getByLabel("Snapshot name").inputValue(), "Ref A");

    await page.getByRole("button", { name: "Compare: reference and overlays" }).click();
    await page.getByRole("dialog", { name: "Compare" }).getByRole("button", { name: "All references" }).click();
    const envelope = page.getByRole("region", { name: "Reference envelope" });
    await envelope.getByText("Envelope · 2 references").waitFor();
    await envelope.getByText("-2.0 LU under").waitFor(); // integrated -16 against -14 to -10
    await context.close();
  });
});

describe("a peer that leaves", () => {
  test("is gone from the pill, the menu and the overlay count once a frame no longer lists it", async () => {
    const { page, context, errors } = await open();
    await emit(page, "kestrineMeters", metersPayload({ refActive: false, refSource: "none", refPeer: "Bass" }));
    await page.locator(".compare-pill", { hasText: "Bass silent" }).waitFor();
    const button = page.getByRole("button", { name: "Compare: reference and overlays" });
    assert.match(await button.textContent(), /Bass \+1/);

    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshot: snapshotState({ list: [] }), peers: { peers: [], refPeer: "Bass" } }));
    await page.locator(".compare-pill", { hasText: "Bass?" }).waitFor();
    assert.doesNotMatch(await button.textContent(), /\+1/);
    await button.click();
    const menu = page.getByRole("dialog", { name: "Compare" });
    assert.deepEqual(await menu.getByRole("radiogroup", { name: "Reference source" }).getByRole("radio").evaluateAll((els) => els.map((e) => e.parentElement.textContent.trim())), [
      "Sidechain the Reference input routed in your DAW",
      "Bass (missing) not loaded right now",
    ]);
    assert.equal(await menu.getByRole("checkbox").count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
