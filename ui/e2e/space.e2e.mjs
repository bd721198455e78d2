import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, settle } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { floats, metersPayload, spectrumPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const emit = (page, id, payload) => page.evaluate(([i, p]) => window.__mock.emit(i, p), [id, payload]);

// Stereo-space spectra at 1 kHz per bin (block 48 at 48 kHz): one bin at 1 kHz, left at full
// amplitude and right at half, so it sits at pan (0.5 − 1)/1.5 = −1/3; every other bin silent.
const HALF_DB = 20 * Math.log10(0.5);
const oneBin = (db) => floats(Array.from({ length: 21 }, (_, k) => (k === 1 ? db : -200)));
const space = { spaceBlock: 48, spaceL: oneBin(0), spaceR: oneBin(HALF_DB) };
// This instance's spectrum: one bin at 750 Hz (block 64). Its depth: brightness
// log2(750/400)/log2(10) = 0.2730, attack (12.04 − 6)/12 = 0.5034 (peak 0.4 over RMS 0.1),
// width 0 (one usable point) scores 1, no air scores 0: (0.2730 + 0.5034 + 1 + 0)/4 = 0.4441.
const avg = floats(Array.from({ length: 33 }, (_, k) => (k === 1 ? -20 : -300)));
const meters = metersPayload({ rmsL: 0.1, rmsR: 0.1, peakL: 0.4, peakR: 0.4 });
const DEPTH = 0.4441;
const PAN = -1 / 3;

/** RGB of one canvas pixel at CSS coordinates. */
const pixel = (page, display, x, y) =>
  page.locator(`[data-display="${display}"]`).evaluate((c, [px, py]) => {
    const r = window.devicePixelRatio;
    return Array.from(c.getContext("2d").getImageData(Math.round(px * r), Math.round(py * r), 1, 1).data.slice(0, 3));
  }, [x, y]);
const size = (page, display) => page.locator(`[data-display="${display}"]`).evaluate((c) => ({ w: c.clientWidth, h: c.clientHeight }));
const brightness = ([r, g, b]) => r + g + b;

async function showBoth(page) {
  await page.locator('[data-display="space"]').waitFor();
  await page.getByRole("group", { name: "Displays" }).getByRole("button", { name: "Stage" }).click();
  await page.locator('[data-display="stage"]').waitFor();
}

const spaceY = (h, hz) => {
  const top = 10;
  const height = h - 10 - 18;
  return top + height - (Math.log(hz / 30) / Math.log(20000 / 30)) * height;
};
const spaceX = (w, pan) => 34 + (w - 68) / 2 + pan * ((w - 68) / 2);

for (const deviceScaleFactor of [1, 2]) {
  test(`Space and Stage draw a stereo-space frame where its source sits (device pixel ratio ${deviceScaleFactor})`, async () => {
    const { page, context, errors } = await openPage(browser, { init: [mockBackend()], deviceScaleFactor });
    await showBoth(page);
    // Without guides and crowd cells the dot is the only thing drawn at its place.
    await page.getByRole("region", { name: "Space" }).getByRole("button", { name: "Guide" }).click();
    await page.getByRole("region", { name: "Space" }).getByRole("button", { name: "Crowd" }).click();
    await emit(page, "kestrineMeters", meters);
    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { avg, ...space }));
    await page.getByText("Add Kestrine to other tracks, or tick references, to see the landscape.").waitFor();
    await settle(page);

    const s = await size(page, "space");
    const y = spaceY(s.h, 1000);
    const dot = await pixel(page, "space", spaceX(s.w, PAN), y);
    const mirror = await pixel(page, "space", spaceX(s.w, -PAN), y);
    assert.ok(brightness(dot) > brightness(mirror) + 120, `dot ${dot} over background ${mirror}`);

    const t = await size(page, "stage");
    const sx = 10 + ((PAN + 1) / 2) * (t.w - 20);
    const sy = 14 + DEPTH * (t.h - 14 - 18);
    const circle = await pixel(page, "stage", sx, sy);
    const empty = await pixel(page, "stage", 10 + ((-PAN + 1) / 2) * (t.w - 20), sy);
    assert.ok(brightness(circle) > brightness(empty) + 60, `circle ${circle} over background ${empty}`);
    // Half a radius lower is still inside the circle; three radii lower is not.
    assert.ok(brightness(await pixel(page, "stage", sx, sy + 4)) > brightness(empty) + 60);
    assert.ok(brightness(await pixel(page, "stage", sx, sy + 40)) < brightness(empty) + 20);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("two sources in one band make a fight in the Crowd grid and its verdict", async () => {
  const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
  await page.locator('[data-display="space"]').waitFor();
  await page.getByRole("region", { name: "Space" }).getByRole("button", { name: "Guide" }).click();
  // A peer at the same place: band 67 (987 Hz), left full and right half.
  const band = (db) => floats(Array.from({ length: 120 }, (_, k) => (k === 67 ? db : -200)));
  const peer = { id: 2, name: "Bass", colour: "#4FD1C5", bands: band(0), bandsL: band(0), bandsR: band(HALF_DB) };
  await emit(page, "kestrineMeters", meters);
  await emit(page, "kestrineSpectrum", spectrumPayload(-40, { avg, ...space, peers: { peers: [peer], refPeer: "" }, peerTraces: [peer] }));
  await page.getByText("fight: 920–1.3k Hz left of centre (this and Bass)").waitFor();
  assert.equal(await page.locator(".display--space .plot-verdict--warn").count(), 1);
  assert.match(await page.locator(".display--space .plot-verdicts").textContent(), /free: /);
  assert.deepEqual(await page.locator(".display--space .plot-key__item").allTextContents(), ["Main", "Fight"]);

  // The fight cell (row 920–1294 Hz, third column) is orange; the cell beside it is not.
  const s = await size(page, "space");
  const colW = (s.w - 68) / 7;
  const y = (spaceY(s.h, 919.16) + spaceY(s.h, 1294.24)) / 2;
  const fight = await pixel(page, "space", 34 + 2.1 * colW, y + 4);
  const beside = await pixel(page, "space", 34 + 4.5 * colW, y + 4);
  assert.ok(fight[0] > beside[0] + 40, `fight ${fight} beside ${beside}`);

  // The Mids preset, then a double-click back to the full range.
  const presets = page.getByRole("radiogroup", { name: "Space" });
  await presets.getByRole("radio", { name: "Mids" }).click();
  assert.equal(await presets.getByRole("radio", { name: "Mids" }).getAttribute("aria-checked"), "true");
  await page.locator('[data-display="space"]').dblclick();
  await page.waitForFunction(() => document.querySelector('[role="radiogroup"][aria-label="Space"] [aria-checked="true"]')?.textContent === "Full");
  assert.deepEqual(errors, []);
  await context.close();
});

test("hovering the Space view draws the frequency line and its readout box; leaving clears them", async () => {
  const { page, context } = await openPage(browser, { init: [mockBackend()] });
  await page.locator('[data-display="space"]').waitFor();
  await emit(page, "kestrineSpectrum", spectrumPayload(-40, { avg, ...space }));
  // The verdict line comes with the sampled text a little later and shortens the canvas: wait
  // for it, so the plot is measured at its final size.
  await page.locator(".display--space .plot-verdict").first().waitFor();
  await settle(page);
  const s = await size(page, "space");
  const y = Math.round(spaceY(s.h, 300));
  // Under load the first draw can come after two animation frames: wait until the plot is painted.
  await page.locator('[data-display="space"]').evaluate(
    (c, [px, py]) =>
      new Promise((resolve) => {
        const painted = () => c.getContext("2d").getImageData(Math.round(px * devicePixelRatio), Math.round(py * devicePixelRatio), 1, 1).data[3] > 0;
        const wait = () => (painted() ? resolve() : requestAnimationFrame(wait));
        wait();
      }),
    [36, y],
  );
  const before = await pixel(page, "space", 36, y);
  const box = await page.locator('[data-display="space"]').boundingBox();
  await page.mouse.move(box.x + s.w * 0.8, box.y + y);
  await settle(page);
  const after = await pixel(page, "space", 36, y);
  assert.ok(brightness(after) > brightness(before) + 100, `hover line ${after} over ${before}`);
  // The box at the right reads on the same line; the other side of the plot is untouched.
  assert.ok(brightness(await pixel(page, "space", s.w - 36, y)) > brightness(before));
  await page.mouse.move(box.x + s.w * 0.8, box.y + s.h + 40);
  await settle(page);
  assert.deepEqual(await pixel(page, "space", 36, y), before);
  await context.close();
});

test("the Space view's Focus shows it alone, without the Stage", async () => {
  const { page, context } = await openPage(browser, { init: [mockBackend()] });
  await showBoth(page);
  await page.getByRole("region", { name: "Space" }).getByRole("button", { name: "Focus" }).click();
  await page.waitForFunction(() => !document.querySelector('[data-display="spectrum"]'));
  assert.equal(await page.locator('[data-display="stage"]').count(), 0);
  assert.equal(await page.locator('[data-display="space"]').count(), 1);
  await context.close();
});
