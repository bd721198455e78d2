import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./harness.mjs";
import { mockBackend, PARAMETERS } from "./mockJuce.mjs";
import { metersPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const OUT_OF_PHASE = "L and R are out of phase (-0.50): the sides cancel in mono.";
const CLIPS = "3 clipped samples since the last reset.";
const SPIKES =
  "Upper mids arrive in spikes (crest 12 dB): the harshness is in the attacks. A compressor with a fast attack or a transient shaper will tame it; an EQ cut would dull everything all the time.";

const sendMeters = (page, over) => page.evaluate((p) => window.__mock.emit("kestrineMeters", p), metersPayload(over));
const pillIs = (page, text) => page.waitForFunction((t) => document.querySelector(".alerts-pill")?.textContent?.trim() === t, text);
const simulateSent = (page) =>
  page.evaluate(() =>
    window.__mock.relayEvents.filter((e) => e.eventId === "__juce__comboBoxsimulate" && e.payload.eventType === "valueChanged").map((e) => e.payload.value),
  );
// The relay's normalised value of a scenario's index.
const scenarioValue = (index) => index / (PARAMETERS.combos.simulate.length - 1);

async function withAlerts(over) {
  const opened = await openPage(browser, { init: [mockBackend()] });
  await opened.page.locator(".alerts-pill").waitFor();
  if (over) {
    await sendMeters(opened.page, over);
    await pillIs(opened.page, "1 alert");
  }
  return opened;
}

describe("Alerts pill", () => {
  for (const [name, over, text, cls, title] of [
    ["nothing wrong", {}, "No alerts", "pill alerts-pill", "Nothing to report"],
    ["a warning marks it on", { corr: -0.5 }, "1 alert", "pill alerts-pill pill--on pill--alert", OUT_OF_PHASE],
    ["two warnings, one line each in the title", { corr: -0.5, clips: 3 }, "2 alerts", "pill alerts-pill pill--on pill--alert", `${OUT_OF_PHASE}\n${CLIPS}`],
    ["information only: waiting", { harshCrest: [12, 4], harshLevel: [-20, -30] }, "1 alert", "pill alerts-pill pill--waiting", SPIKES],
    ["out of phase in silence says nothing", { corr: -0.5, rmsL: 0, rmsR: 0 }, "No alerts", "pill alerts-pill", "Nothing to report"],
  ]) {
    test(name, async () => {
      const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
      await sendMeters(page, over);
      await page.waitForFunction((t) => document.querySelector(".alerts-pill")?.title === t, title);
      const pill = page.locator(".alerts-pill");
      assert.equal((await pill.textContent()).trim(), text);
      assert.equal(await pill.getAttribute("class"), cls);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("follows the frames: a warning that goes away leaves no alert", async () => {
    const { page, context } = await withAlerts({ corr: -0.5 });
    await sendMeters(page, { corr: 0.6 });
    await pillIs(page, "No alerts");
    await context.close();
  });
});

describe("Alerts popover", () => {
  test("opens and closes with the pill, Escape and a press outside; a press inside keeps it", async () => {
    const { page, context, errors } = await withAlerts({ corr: -0.5 });
    const pill = page.locator(".alerts-pill");
    const popover = page.getByRole("dialog", { name: "Alerts and detection coverage" });

    await pill.click();
    await popover.waitFor();
    assert.equal(await pill.getAttribute("aria-expanded"), "true");
    await popover.getByText("What is wrong right now.").waitFor();
    await popover.getByText(OUT_OF_PHASE).waitFor();
    // The firing row's dot says so; a quiet row's does not.
    assert.equal(await popover.locator('tr[data-alert="mono"] .dot').getAttribute("title"), "Firing now");
    assert.equal(await popover.locator('tr[data-alert="clips"] .dot').getAttribute("title"), "Quiet");

    await popover.getByText("Coverage", { exact: true }).click();
    assert.equal(await popover.isVisible(), true);
    await pill.click();
    await popover.waitFor({ state: "detached" });
    assert.equal(await pill.getAttribute("aria-expanded"), "false");

    await pill.click();
    await popover.waitFor();
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });

    await pill.click();
    await popover.waitFor();
    await page.locator(".header__name").click();
    await popover.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("with nothing wrong it says so", async () => {
    const { page, context } = await withAlerts();
    await page.locator(".alerts-pill").click();
    await page.getByRole("dialog", { name: "Alerts and detection coverage" }).getByText("Nothing to report right now.").waitFor();
    await context.close();
  });

  test("a scenario button sets simulate and turns into Stop; Stop sets it back to 0", async () => {
    const { page, context, errors } = await withAlerts();
    await page.locator(".alerts-pill").click();
    const popover = page.getByRole("dialog", { name: "Alerts and detection coverage" });
    const row = popover.locator('tr[data-alert="mono"]');
    const button = row.getByRole("button");
    assert.equal((await button.textContent()).trim(), "Out of phase stereo");
    assert.equal(await button.getAttribute("title"), 'Plays "Out of phase stereo" through this instance');
    assert.equal(await popover.locator('tr[data-alert="truepeak"]').getByRole("button").getAttribute("title"), "Full scale by design. Turn your monitors down first.");
    await popover.getByText("Key detection is covered by the A minor scenario: start it, then press Detect on the Key card.").waitFor();

    await button.click();
    await row.getByRole("button", { name: "Stop" }).waitFor();
    assert.deepEqual(await simulateSent(page), [scenarioValue(4)]);
    await popover.locator(".alerts-pop__foot").getByText("Simulating: Out of phase stereo.").waitFor();
    // The other rows of other scenarios still offer theirs.
    assert.equal((await popover.locator('tr[data-alert="clips"]').getByRole("button").textContent()).trim(), "Too hot");

    // Another scenario replaces it at once.
    await popover.locator('tr[data-alert="clips"]').getByRole("button").click();
    await popover.locator(".alerts-pop__foot").getByText("Simulating: Too hot.").waitFor();
    assert.equal((await button.textContent()).trim(), "Out of phase stereo");

    // The footer's Stop, then the row's own Stop.
    await popover.locator(".alerts-pop__foot").getByRole("button", { name: "Stop" }).click();
    await popover.getByText("Key detection is covered by the A minor scenario: start it, then press Detect on the Key card.").waitFor();
    await button.click();
    await row.getByRole("button", { name: "Stop" }).click();
    await row.getByRole("button", { name: "Out of phase stereo" }).waitFor();
    assert.deepEqual(await simulateSent(page), [scenarioValue(4), scenarioValue(5), 0, scenarioValue(4), 0]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a scenario started from the host's side shows as playing", async () => {
    const { page, context } = await withAlerts();
    await page.locator(".alerts-pill").click();
    const popover = page.getByRole("dialog", { name: "Alerts and detection coverage" });
    await page.evaluate((v) => window.__mock.relay("comboBox", "simulate", { eventType: "valueChanged", value: v }), scenarioValue(10));
    await popover.locator('tr[data-alert="quiet"]').getByRole("button", { name: "Stop" }).waitFor();
    await popover.locator(".alerts-pop__foot").getByText("Simulating: Quiet, not thin.").waitFor();
    await context.close();
  });

  for (const [name, over, where, tab] of [
    ["out of phase goes to the Phase tab", { corr: -0.5 }, "Phase, L to R", "Phase"],
    ["clips go to the Loudness tab", { clips: 3 }, "Loudness, clips", "Loudness"],
  ]) {
    test(`the jump to the panel: ${name}`, async () => {
      const { page, context, errors } = await withAlerts(over);
      await page.locator(".alerts-pill").click();
      const popover = page.getByRole("dialog", { name: "Alerts and detection coverage" });
      const jump = popover.getByRole("button", { name: where });
      assert.equal(await jump.getAttribute("title"), "Show the panel");
      await jump.click();
      await popover.waitFor({ state: "detached" });
      await page.waitForFunction((t) => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent === t, tab);
      assert.equal(await page.getByRole("tabpanel").count(), 1);
      assert.equal(await page.getByRole("tabpanel").getAttribute("aria-labelledby"), `ks-tab-${tab.toLowerCase()}`);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
