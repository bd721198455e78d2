import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { canvasHash, launchBrowser, openPage, settle } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { metersPayload, spectrumPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const SPECTRUM = '[data-display="spectrum"]';
const emit = (page, id, payload) => page.evaluate(([i, p]) => window.__mock.emit(i, p), [id, payload]);

async function openAnalyser(options = {}) {
  const opened = await openPage(browser, { init: [mockBackend()], ...options });
  await opened.page.locator(SPECTRUM).waitFor();
  await opened.page.waitForFunction(() => window.__mock.calls.length >= 9);
  // Fixed level span, so identical frames draw identical pixels.
  await opened.page.getByRole("button", { name: "Auto" }).click();
  return opened;
}

async function dumpState(page) {
  const before = await page.evaluate(() => window.__mock.calls.length);
  await page.keyboard.press("Control+Shift+D");
  await page.waitForFunction((n) => window.__mock.calls.slice(n).some((c) => c.name === "kestrineDebug" && c.arg.action === "dump"), before);
  return page.evaluate((n) => window.__mock.calls.slice(n).find((c) => c.name === "kestrineDebug" && c.arg.action === "dump").arg.page, before);
}

describe("phase meters", () => {
  for (const [corr, width, side, verdict, readout] of [
    [-0.5, "25%", "right", "Anti-phase - will cancel in mono", "-0.50"],
    [0.1, "5%", "left", "Wide / decorrelated", "+0.10"],
    [0.5, "25%", "left", "Mostly in phase", "+0.50"],
    [1.7, "50%", "left", "In phase", "+1.00"],
  ]) {
    test(`correlation ${corr} reads "${verdict}"`, async () => {
      const { page, context, errors } = await openPage(browser, { query: "layout=grid", init: [mockBackend()] });
      // The card has several correlation bars; this is the one of left against right.
      const meter = page.locator(".corr", { hasText: "L ↔ R" });
      await meter.waitFor();
      await emit(page, "kestrineMeters", metersPayload({ corr }));
      await meter.locator(".corr__value", { hasText: readout }).waitFor();
      await meter.locator(".corr__verdict", { hasText: verdict }).waitFor();
      const fill = await meter.locator(".corr__fill").evaluate((el) => ({ width: el.style.width, left: el.style.left, right: el.style.right, background: el.style.background }));
      assert.equal(fill.width, width);
      assert.equal(fill[side], "50%");
      assert.equal(fill.background, corr < 0 ? "var(--orange)" : "var(--peri)");
      assert.equal(await meter.locator(".corr__value").textContent(), readout);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("level bars place RMS and peak on the -60..0 dB scale", async () => {
    const { page, context } = await openPage(browser, { query: "layout=grid", init: [mockBackend()] });
    await page.locator(".level-bar").first().waitFor();
    await emit(page, "kestrineMeters", metersPayload({ rmsL: 0.1, peakL: 0, rmsR: 1, peakR: 0.001 }));
    await page.waitForFunction(() => document.querySelector('[data-channel="R"] .level-bar__fill').style.height === "100%");
    const bars = await page.locator(".level-bar").evaluateAll((els) =>
      els.map((el) => [el.querySelector(".level-bar__fill").style.height, el.querySelector(".level-bar__peak").style.bottom]),
    );
    assert.deepEqual(bars, [["66.6667%", "0%"], ["100%", "0%"]]);
    await context.close();
  });
});

describe("spectrum display", () => {
  test("Hold keeps the canvas unchanged across frames and releases to the newest", async () => {
    const { page, context, errors } = await openAnalyser();
    await emit(page, "kestrineSpectrum", spectrumPayload(-40));
    await settle(page);
    const first = await canvasHash(page, SPECTRUM);
    await page.getByRole("button", { name: "Hold" }).click();
    await page.locator(".display__hold").first().waitFor();
    await emit(page, "kestrineSpectrum", spectrumPayload(-20));
    await settle(page);
    assert.equal(await canvasHash(page, SPECTRUM), first);
    await page.getByRole("button", { name: "Held" }).click();
    await settle(page);
    const released = await canvasHash(page, SPECTRUM);
    assert.notEqual(released, first);
    // The same frame again draws the same pixels.
    await emit(page, "kestrineSpectrum", spectrumPayload(-20));
    await settle(page);
    assert.equal(await canvasHash(page, SPECTRUM), released);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a held display that changes size is drawn again in the same frame, not left blank", async () => {
    const { page, context, errors } = await openAnalyser();
    await emit(page, "kestrineSpectrum", spectrumPayload(-40));
    await settle(page);
    await page.getByRole("button", { name: "Hold" }).click();
    await page.locator(".display__hold").first().waitFor();
    const held = await canvasHash(page, SPECTRUM);
    // The plot narrows inside an animation frame; the look one frame later is what the user saw
    // after that frame's layout and resize handling, before any later draw could mend it.
    const seen = await page.locator(SPECTRUM).evaluate(
      (canvas) =>
        new Promise((resolve) => {
          const painted = () => canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data.some((v, i) => i % 4 === 3 && v > 0);
          requestAnimationFrame(() => {
            canvas.parentElement.style.width = "60%";
            requestAnimationFrame(() => resolve({ width: canvas.width, painted: painted() }));
          });
        }),
    );
    assert.equal(seen.painted, true);
    await settle(page);
    const after = await page.locator(SPECTRUM).evaluate((c) => ({
      width: c.width,
      painted: c.getContext("2d").getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 === 3 && v > 0),
    }));
    assert.deepEqual(after, { width: seen.width, painted: true });
    // Releasing the narrowed display still draws (from the newest frame).
    await page.getByRole("button", { name: "Held" }).click();
    await settle(page);
    assert.notEqual(await canvasHash(page, SPECTRUM), held);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("with the beat gate the spectrum changes once per bar", async () => {
    const { page, context } = await openAnalyser();
    const play = async () => {
      const hashes = [];
      for (let bar = 0; bar < 3; bar++) {
        for (let beat = 1; beat <= 4; beat++) {
          const ppq = bar * 4 + beat - 1 + 0.1;
          await emit(page, "kestrineMeters", metersPayload({ transport: { playing: true, bpm: 120, ppq, barStart: bar * 4, sigNum: 4, sigDen: 4 } }));
          await emit(page, "kestrineSpectrum", spectrumPayload(-60 + hashes.length * 3));
          await settle(page);
          hashes.push(await canvasHash(page, SPECTRUM));
        }
      }
      return hashes;
    };
    const free = await play();
    assert.equal(new Set(free).size, 12);

    await page.getByRole("radiogroup", { name: "Update on beat" }).getByRole("radio", { name: "1" }).click();
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "kestrineDebug" && c.arg.line === "beat gate 1"));
    const scope = await page.evaluate(() => window.__mock.calls.filter((c) => c.name === "kestrineSetScope").at(-1).arg);
    assert.equal(scope.anchorBeat, 1);
    const gated = await play();
    assert.equal(new Set(gated).size, 3);
    assert.equal(gated[0], gated[3]);
    assert.notEqual(gated[3], gated[4]);

    // Clicking the chosen beat again runs free.
    await page.getByRole("radiogroup", { name: "Update on beat" }).getByRole("radio", { name: "1" }).click();
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.arg?.line === "beat gate free").length === 2);
    await context.close();
  });

  test("the wheel zooms down to a factor of 2, double-click resets, and the linear scale ignores the wheel", async () => {
    const { page, context, errors } = await openAnalyser();
    await emit(page, "kestrineSpectrum", spectrumPayload(-40));
    const box = await page.locator(SPECTRUM).boundingBox();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2);
    for (let i = 0; i < 12; i++) {
      await page.mouse.wheel(0, -100);
      await settle(page);
    }
    const zoomed = (await dumpState(page)).specRange;
    assert.ok(zoomed[1] / zoomed[0] >= 2, `ratio ${zoomed[1] / zoomed[0]}`);
    assert.ok(zoomed[1] / zoomed[0] < 2.6, "zoomed in as far as allowed");
    await page.mouse.wheel(0, -100);
    await settle(page);
    assert.deepEqual((await dumpState(page)).specRange, zoomed, "a step below a factor of 2 is refused");

    await page.mouse.dblclick(box.x + box.width * 0.6, box.y + box.height / 2);
    await settle(page);
    assert.deepEqual((await dumpState(page)).specRange, [20, 20000]);

    await page.locator(".card--analyser").getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Scale" }).click();
    await page.getByRole("option", { name: "Lin" }).click();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2);
    await page.mouse.wheel(0, -100);
    await settle(page);
    assert.deepEqual((await dumpState(page)).specRange, [20, 20000]);
    assert.equal(await page.evaluate(() => localStorage.getItem("kestrine.specSettings")), "1");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("settings reach the analyser with their values and indexes", async () => {
    const { page, context } = await openAnalyser();
    await page.locator(".card--analyser").getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Ch" }).click();
    await page.getByRole("option", { name: "Side" }).click();
    await page.getByRole("button", { name: "Peak" }).click();
    await page.getByRole("option", { name: "Max ∞" }).click();
    await page.getByRole("button", { name: "Smooth" }).click();
    await page.getByRole("option", { name: "1/6" }).click();
    await page.getByRole("button", { name: "Ref", exact: true }).click();
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.name === "kestrineSetAnalyser" && "block" in c.arg).at(-1).arg.showRef === false);
    const last = await page.evaluate(() => window.__mock.calls.filter((c) => c.name === "kestrineSetAnalyser" && "block" in c.arg).at(-1).arg);
    assert.deepEqual(last, { block: 8192, channel: 3, refreshMs: 60, avg: 1, maxMode: 2, slope: 0, smoothing: 1 / 6, showRef: false, space: true, showPeers: true, reset: true });
    await context.close();
  });

  for (const dpr of [1, 2]) {
    test(`device pixel ratio ${dpr} sizes the canvas in device pixels and draws identical frames identically`, async () => {
      const { page, context } = await openAnalyser({ deviceScaleFactor: dpr });
      const size = await page.locator(SPECTRUM).evaluate((c) => ({ w: c.width, h: c.height, cw: c.getBoundingClientRect().width, ch: c.getBoundingClientRect().height }));
      assert.equal(size.w, Math.max(1, Math.round(size.cw * dpr)));
      assert.equal(size.h, Math.max(1, Math.round(size.ch * dpr)));
      await emit(page, "kestrineSpectrum", spectrumPayload(-30));
      await settle(page);
      const a = await canvasHash(page, SPECTRUM);
      await emit(page, "kestrineSpectrum", spectrumPayload(-30));
      await settle(page);
      assert.equal(await canvasHash(page, SPECTRUM), a);
      await page.locator(".pane--spectrum").screenshot({ path: `${process.env.KESTRINE_E2E_SHOTS ?? "/tmp"}/spectrum-dpr${dpr}.png` });
      await context.close();
    });
  }

  test("a frame of 3 bins draws only the grid; hovering draws a readout that leaving removes", async () => {
    const { page, context } = await openAnalyser();
    await settle(page);
    const empty = await canvasHash(page, SPECTRUM);
    await emit(page, "kestrineSpectrum", { ...spectrumPayload(-40), bins: 3, block: 4, avg: "AAAgwQAAIMEAACDB" });
    await settle(page);
    assert.equal(await canvasHash(page, SPECTRUM), empty);

    await emit(page, "kestrineSpectrum", spectrumPayload(-40));
    await settle(page);
    const drawn = await canvasHash(page, SPECTRUM);
    assert.notEqual(drawn, empty);
    const box = await page.locator(SPECTRUM).boundingBox();
    await page.mouse.move(box.x + box.width * 0.7, box.y + box.height / 2);
    await settle(page);
    assert.notEqual(await canvasHash(page, SPECTRUM), drawn);
    await page.mouse.move(box.x + box.width * 0.7, box.y - 40);
    await settle(page);
    assert.equal(await canvasHash(page, SPECTRUM), drawn);
    await context.close();
  });

  test("switching off the only display shown is refused", async () => {
    const { page, context } = await openAnalyser();
    const displays = page.getByRole("group", { name: "Displays" });
    await displays.getByRole("button", { name: "Spectrum" }).click();
    await displays.getByRole("button", { name: "Space" }).click();
    await displays.getByRole("button", { name: "Wave" }).click();
    assert.equal(await displays.getByRole("button", { name: "Wave" }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator('[data-display="wave"]').count(), 1);
    await context.close();
  });
});

describe("drawing", () => {
  test("a burst of frames draws its last two at most; hidden displays draw nothing", async () => {
    const { page, context, errors } = await openAnalyser();
    const drawn = () => page.evaluate(() => window.__kestrineRender().drawn);
    const burst = (n) =>
      page.evaluate(([m, s, n]) => {
        for (let i = 0; i < n; i++) {
          window.__mock.emit("kestrineMeters", m);
          window.__mock.emit("kestrineSpectrum", s);
        }
      }, [metersPayload({}), spectrumPayload(-40), n]);
    await burst(1);
    await page.waitForFunction(() => window.__kestrineRender().drawn.spectrum > 0 && window.__kestrineRender().drawn.wave > 0);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const before = await drawn();
    await burst(20);
    // Plots take turns at animation frames: wait for both to draw, then a few frames more.
    await page.waitForFunction((b) => window.__kestrineRender().drawn.spectrum > b.spectrum && window.__kestrineRender().drawn.wave > b.wave, before);
    await page.evaluate(async () => {
      for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));
    });
    const after = await drawn();
    // The frame before the newest is shown while the newest waits for the next animation frame.
    for (const display of ["wave", "spectrum"]) {
      const draws = after[display] - before[display];
      assert.ok(draws >= 1 && draws <= 2, `twenty frames in one task draw the ${display} once or twice, not ${draws} times`);
    }

    await page.getByRole("tab", { name: "Loudness" }).click();
    await page.waitForFunction(() => window.__kestrineRender().tab === "loudness");
    const hidden = await drawn();
    for (let i = 0; i < 5; i++) {
      await burst(1);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    }
    const shown = await drawn();
    for (const display of ["wave", "spectrum", "goniometer"]) assert.equal(shown[display], hidden[display], `the ${display} on another tab draws nothing`);
    assert.ok(shown.history > 0, "the Loudness tab's own history draws");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("spectrum tickets fetch every frame while a display draws it, and only a few a second on a tab without one", async () => {
    const { page, context, errors } = await openAnalyser();
    let fetched = 0;
    const frame = JSON.stringify(spectrumPayload(-40));
    await page.route("**/frames/kestrineSpectrum", (route) => {
      fetched++;
      return route.fulfill({ status: 200, contentType: "application/json", body: frame });
    });
    // When the page starts each fetch, on its own clock: the route sees requests only after the
    // browser's own queues, which a busy machine stretches and squeezes.
    await page.evaluate(() => {
      window.__spectrumFetchTimes = [];
      const original = window.fetch;
      window.fetch = (input, init) => {
        if (String(input).endsWith("frames/kestrineSpectrum")) window.__spectrumFetchTimes.push(performance.now());
        return original(input, init);
      };
    });
    // Tickets every 20 ms for a second: each is fetched once the one before has been answered.
    const tickets = () =>
      page.evaluate(async () => {
        for (let i = 0; i < 50; i++) {
          window.__mock.emit("kestrineSpectrum", { frame: i });
          await new Promise((r) => setTimeout(r, 20));
        }
        await new Promise((r) => setTimeout(r, 200));
      });
    await tickets();
    const drawing = fetched;
    await page.getByRole("tab", { name: "Loudness" }).click();
    await page.waitForFunction(() => window.__kestrineRender().tab === "loudness");
    fetched = 0;
    await page.evaluate(() => (window.__spectrumFetchTimes = []));
    await tickets();
    const readOnly = fetched;
    const times = await page.evaluate(() => window.__spectrumFetchTimes);
    // At most one fetch per 150 ms while only readouts read the spectrum, the last ticket included.
    // Judged by the gaps between the page's fetches, not by the wall time of the loop, which a busy
    // machine stretches.
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    assert.ok(readOnly >= 2, `${readOnly} fetches on the Loudness tab`);
    assert.ok(Math.min(...gaps) >= 149, `fetches ${gaps.map((g) => g.toFixed(0)).join(", ")} ms apart on the Loudness tab`);
    assert.ok(drawing > 2 * readOnly, `${drawing} fetches on the Analyser against ${readOnly} on the Loudness tab`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("the statistics say where each tab sits, and a click there opens that tab", async () => {
    const { page, context, errors } = await openAnalyser();
    await page.getByRole("tab", { name: "Loudness" }).waitFor();
    const at = await page.evaluate(() => window.__kestrineRender().tabsAt);
    for (const [id, name] of [["loudness", "Loudness"], ["key", "Key"], ["analyser", "Analyser"]]) {
      assert.ok(at[id], `no place reported for the ${id} tab`);
      await page.mouse.click(at[id][0], at[id][1]);
      await page.waitForFunction((t) => window.__kestrineRender().tab === t, id);
      assert.equal(await page.getByRole("tab", { name }).getAttribute("aria-selected"), "true");
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
});
