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

  // Typed names in many scripts: cut at 24 characters as typed (never inside one), sent intact,
  // and posted to the native side as ASCII only.
  const TYPED_NAMES = [
    ["Bäss – ✓", "Bäss – ✓"],
    ["混音ミックス", "混音ミックス"],
    ["🥁".repeat(30), "🥁".repeat(24)],
    ["e\u0301".repeat(15), "e\u0301".repeat(12)],
    ["שלום עולם", "שלום עולם"],
    ["é".repeat(150), "é".repeat(24)],
  ];
  for (const [typed, sent] of TYPED_NAMES) {
    test(`the name ${JSON.stringify([...typed].slice(0, 8).join(""))} is sent as typed, cut to 24 characters`, async () => {
      const { page, context } = await open({ kestrineSetName: { peers: [], refPeer: "", self: { id: 1, name: sent, colour: "#4FD1C5" } } });
      const name = page.getByLabel("Instance name");
      await page.waitForFunction(() => document.querySelector('[aria-label="Instance name"]').value === "Kick");
      await name.fill(typed);
      assert.equal(await name.inputValue(), sent);
      await name.press("Enter");
      assert.deepEqual((await lastCall(page, "kestrineSetName")).arg, { name: sent });
      const posted = await page.evaluate(() => window.__mock.posted.filter((m) => m.includes('"kestrineSetName"')));
      assert.equal(posted.length, 1);
      assert.match(posted[0], /^[\x20-\x7e]*$/);
      await context.close();
    });
  }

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

// WebKit on macOS does not focus a button it clicks: the press takes focus from the field and
// gives it to nothing. The page's own listener comes first, as the browser's default would.
const clicksMoveNoFocus = (page) =>
  page.evaluate(() =>
    document.addEventListener(
      "mousedown",
      (e) => {
        if (!(e.target instanceof HTMLInputElement)) {
          e.preventDefault();
          document.activeElement?.blur();
        }
      },
      true,
    ),
  );

describe("snapshot capture with Live", () => {
  const live = { connected: true, status: "connected", liveVersion: "12.1.5", port: 9878, platform: "macos", installed: true };

  for (const [name, reply] of [
    ["no loop set", "Live has no loop set."],
    ["Live not answering", "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again."],
    ["a refusal in another script", "Live n’a pas de boucle « 循环 » 🎛️"],
  ]) {
    test(`Loop chosen with clicks that move no focus, refused: ${name}`, async () => {
      const { page, context, errors } = await open({ "kestrineLive:status": live, "kestrineLive:ping": live, kestrineSnapshotCapture: reply });
      await page.getByRole("button", { name: "◎ Snapshot" }).click();
      const field = page.getByLabel("Snapshot name, Enter to capture");
      await field.fill("Refrain 副歌");
      await clicksMoveNoFocus(page);
      await page.getByRole("radiogroup", { name: "Capture length" }).getByRole("radio", { name: "Loop" }).click();
      await page.getByRole("button", { name: "Go" }).click();
      assert.deepEqual((await lastCall(page, "kestrineSnapshotCapture")).arg, { name: "Refrain 副歌", loop: true });
      // The sentence shows where the capture was asked for, with what was asked kept.
      await page.locator(".compare-bar__naming").getByRole("alert").filter({ hasText: reply }).waitFor();
      assert.equal(await field.inputValue(), "Refrain 副歌");
      assert.equal(await page.getByRole("radio", { name: "Loop" }).getAttribute("aria-checked"), "true");
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("a press outside the naming group still closes it", async () => {
    const { page, context } = await open({ "kestrineLive:status": live, "kestrineLive:ping": live });
    await page.getByRole("button", { name: "◎ Snapshot" }).click();
    await page.getByLabel("Snapshot name, Enter to capture").waitFor();
    await clicksMoveNoFocus(page);
    await page.getByRole("radio", { name: "Bars" }).click();
    await page.getByLabel("From bar").waitFor();
    await page.locator(".card__title").first().click();
    await page.getByRole("button", { name: "◎ Snapshot" }).waitFor();
    assert.equal(await lastCall(page, "kestrineSnapshotCapture"), null);
    await context.close();
  });
});

describe("changes the native side did not make", () => {
  const self = (name) => ({ peers: [], refPeer: "", self: { id: 1, name, colour: "#4FD1C5" } });
  for (const [name, reply, shown, why] of [
    ["not taken", self("Kick"), "Kick", 'The name stays "Kick": Kestrine did not take "Basse 低音".'],
    ["made unique", self("Basse 低音 2"), "Basse 低音 2", 'Another instance is called "Basse 低音", so this one is "Basse 低音 2".'],
    ["no answer", { __delayMs: 30, reply: null }, "Kick", 'The name stays "Kick". The plug-in did not answer.'],
  ]) {
    test(`a rename ${name} puts the real name back and says why`, async () => {
      const { page, context } = await open({ kestrineSetName: reply });
      const field = page.getByLabel("Instance name");
      await page.waitForFunction(() => document.querySelector('[aria-label="Instance name"]').value === "Kick");
      await field.fill("Basse 低音");
      await field.press("Enter");
      await page.locator(".compare-bar__name").getByRole("alert").filter({ hasText: why }).waitFor();
      assert.equal(await field.inputValue(), shown);
      await context.close();
    });
  }

  test("a delete that did not happen leaves the snapshot ticked and says why", async () => {
    const { page, context } = await open({ kestrineSnapshotDelete: snapshotState() });
    await page.getByRole("button", { name: "Compare: reference and overlays" }).click();
    const menu = page.getByRole("dialog", { name: "Compare" });
    await menu.getByRole("checkbox", { name: "Overlay Ref A" }).check();
    await menu.getByRole("button", { name: "Delete Ref A" }).click();
    await menu.getByRole("button", { name: "yes" }).click();
    await menu.getByRole("alert").filter({ hasText: '"Ref A" is still stored: Kestrine could not delete it.' }).waitFor();
    assert.equal(await menu.getByRole("checkbox", { name: "Overlay Ref A" }).isChecked(), true);
    await context.close();
  });

  for (const [what, reply, why] of [
    ["a refusal with its reason", { ok: false, error: "Le dossier des instantanés est en lecture seule." }, '"Ref A" is still stored. Le dossier des instantanés est en lecture seule.'],
    ["a refusal without one", { ok: false, error: "" }, '"Ref A" is still stored. The plug-in did not answer.'],
  ]) {
    test(`a delete answered with ${what} says so`, async () => {
      const { page, context } = await open({ kestrineSnapshotDelete: reply });
      await page.getByRole("button", { name: "Compare: reference and overlays" }).click();
      const menu = page.getByRole("dialog", { name: "Compare" });
      await menu.getByRole("button", { name: "Delete Ref A" }).click();
      await menu.getByRole("button", { name: "yes" }).click();
      await menu.getByRole("alert").filter({ hasText: why }).waitFor();
      await context.close();
    });
  }

  test("a delete that happened unticks the snapshot", async () => {
    const { page, context } = await open({ kestrineSnapshotDelete: snapshotState({ list: [entry("Ref B")] }) });
    await page.getByRole("button", { name: "Compare: reference and overlays" }).click();
    const menu = page.getByRole("dialog", { name: "Compare" });
    await menu.getByRole("checkbox", { name: "Overlay Ref A" }).check();
    await menu.getByRole("button", { name: "Delete Ref A" }).click();
    await menu.getByRole("button", { name: "yes" }).click();
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.name === "kestrineSetAnalyser" && "overlaySnapshots" in c.arg).at(-1).arg.overlaySnapshots.length === 0);
    await context.close();
  });

  test("the match card puts the snapshot's name back when a rename did not take", async () => {
    const { page, context } = await openPage(browser, { query: "layout=grid", init: [mockBackend({ replies: { kestrineSnapshotRename: snapshotState({ active: "Ref A" }) } })] });
    await page.locator(".compare-bar").waitFor();
    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshot: snapshotState({ active: "Ref A", wanted: "Ref A" }) }));
    await emit(page, "kestrineMeters", metersPayload({ refSource: "snapshot", refSnapshot: "Ref A" }));
    const match = page.getByRole("region", { name: "Match snapshot" });
    const field = match.getByLabel("Snapshot name");
    await field.fill("Couplet été");
    await field.press("Enter");
    await match.getByRole("alert").filter({ hasText: 'The snapshot keeps the name "Ref A": Kestrine could not rename it to "Couplet été".' }).waitFor();
    assert.equal(await field.inputValue(), "Ref A");
    await context.close();
  });

  test("the match card says when a rename is not answered, and shows the name the snapshot has", async () => {
    const { page, context } = await openPage(browser, { query: "layout=grid", init: [mockBackend({ replies: { kestrineSnapshotRename: { __delayMs: 3_600_000, reply: null } } })] });
    await page.locator(".compare-bar").waitFor();
    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { snapshot: snapshotState({ active: "Ref A", wanted: "Ref A" }) }));
    await emit(page, "kestrineMeters", metersPayload({ refSource: "snapshot", refSnapshot: "Ref A" }));
    const match = page.getByRole("region", { name: "Match snapshot" });
    const field = match.getByLabel("Snapshot name");
    await field.fill("Couplet été 🎶");
    await field.press("Enter");
    await match.getByRole("status").filter({ hasText: 'Renaming to "Couplet été 🎶"…' }).waitFor();
    await match
      .getByRole("alert")
      .filter({ hasText: 'The snapshot keeps the name "Ref A" for now: the plug-in has not answered the rename to "Couplet été 🎶". If it still renames it, the new name shows here.' })
      .waitFor({ timeout: 30_000 });
    assert.equal(await field.inputValue(), "Ref A");
    await context.close();
  });
});
