import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, settle } from "./harness.mjs";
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
const calls = (page, name) => page.evaluate((n) => window.__mock.calls.filter((c) => c.name === n), name);
const keyState = (over) => ({ capturing: false, progress: 0, valid: false, index: 0, runnerUp: 0, correlation: 0, margin: 0, chroma: [], ...over });

/** Sends meters frames 30 times a second for `ms`, as the editor's tick does. */
function play(page, ms, frame) {
  return page.evaluate(
    ([duration, m]) =>
      new Promise((resolve) => {
        const start = performance.now();
        const timer = setInterval(() => {
          window.__mock.emit("kestrineMeters", m);
          if (performance.now() - start >= duration) {
            clearInterval(timer);
            resolve();
          }
        }, 1000 / 30);
      }),
    [ms, frame],
  );
}

/**
 * Columns of the history plot, counted from its right end, where the short-term line is drawn:
 * for each pixel column, whether the rows around the line's height differ from the plot's fill.
 */
function shortTermColumns(page, lufsS) {
  return page.locator('[data-display="history"]').evaluate((canvas, s) => {
    const dpr = window.devicePixelRatio || 1;
    const ctx = canvas.getContext("2d");
    const W = canvas.width;
    const top = 6 * dpr;
    const bottom = canvas.height - 14 * dpr;
    const right = W - 6 * dpr;
    const y = Math.round(top + (-s / 48) * (bottom - top));
    const fill = ctx.getImageData(Math.round(right) - 2, Math.round(top + (bottom - top) * 0.03), 1, 1).data;
    const rows = ctx.getImageData(0, y - 2, W, 5).data;
    const lit = [];
    for (let x = Math.floor(right) - 1; x >= 30 * dpr; x--) {
      let on = false;
      for (let r = 0; r < 5; r++) {
        const i = (r * W + x) * 4;
        if (Math.abs(rows[i] - fill[0]) + Math.abs(rows[i + 1] - fill[1]) + Math.abs(rows[i + 2] - fill[2]) > 60) on = true;
      }
      lit.push(on);
    }
    return { lit, width: right - 30 * dpr };
  }, lufsS);
}

describe("Loudness card", () => {
  test("the history keeps drawing across a statistics reset, and the readings restart", async () => {
    const { page, context, errors } = await openPage(browser, { query: "tab=loudness", init: [mockBackend()] });
    await page.locator('[data-display="history"]').waitFor();
    const before = metersPayload({ lufsM: -30, lufsS: -6, truePeakL: 0.05, truePeakR: 0.05, maxTruePeak: 0.9, clips: 12345, lufsI: -13.2 });
    await play(page, 1500, before);
    await page.locator('[data-stat="Clips"] .stat__value', { hasText: "12,345" }).waitFor();

    await page.getByRole("button", { name: "Reset stats" }).click();
    assert.equal((await calls(page, "kestrineResetStats")).length, 1);
    // What the engine reports after a statistics reset: the maxima and counts start again, while
    // momentary and short-term go on.
    const after = { ...before, lufsI: -100, lra: 0, maxM: -100, maxS: -100, maxTruePeak: 0, clips: 0 };
    await play(page, 1500, after);
    await page.locator('[data-stat="Clips"] .stat__value', { hasText: /^0$/ }).waitFor();
    await page.locator('[data-stat="True peak"] .stat__unit', { hasText: "dBTP · max -inf · -" }).waitFor();
    await settle(page);

    // Three seconds of short-term, unbroken, ending at the right edge.
    const { lit, width } = await shortTermColumns(page, -6);
    const span = lit.indexOf(false);
    assert.ok(lit[0], "the newest sample is at the right edge");
    const expected = (3000 / 59900) * width;
    assert.ok(span > expected * 0.8 && span < expected * 1.3, `the line spans ${span} columns, about ${expected.toFixed(0)} expected`);
    assert.ok(!lit.slice(span + 2).some(Boolean), "nothing is drawn before the first sample");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("the history kept while another tab was shown is there when Loudness opens", async () => {
    const { page, context, errors } = await openPage(browser, { query: "tab=phase", init: [mockBackend()] });
    await page.getByRole("tab", { name: "Phase" }).waitFor();
    await play(page, 3000, metersPayload({ lufsM: -30, lufsS: -6 }));
    assert.equal(await page.locator('[data-display="history"]').count(), 0, "no history plot while another tab is shown");

    await page.getByRole("tab", { name: "Loudness" }).click();
    await page.locator('[data-display="history"]').waitFor();
    await settle(page);
    // No frame came since: all the plot shows is what was kept while the Phase tab was open.
    const { lit, width } = await shortTermColumns(page, -6);
    const span = lit.indexOf(false);
    const expected = (3000 / 59900) * width;
    assert.ok(lit[0], "the newest sample is at the right edge");
    assert.ok(span > expected * 0.8 && span < expected * 1.3, `the line spans ${span} columns, about ${expected.toFixed(0)} expected`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a target marks the verdict; the scale moves the RMS readings", async () => {
    const { page, context, errors } = await openPage(browser, { query: "tab=loudness", init: [mockBackend()] });
    await emit(page, "kestrineMeters", metersPayload({ lufsI: -13.2, maxTruePeak: 0.7, rmsL: 0.1, rmsR: 0.1 }));
    await page.getByRole("button", { name: "Loudness target" }).click();
    await page.getByRole("option", { name: /^EBU R128/ }).click();
    const target = page.getByLabel("Target");
    await target.getByText("9.8 LU too loud").waitFor();
    assert.equal(await target.getByText("-23 LUFS · -1 dBTP · ±1 LU").count(), 1);
    await page.locator('[data-stat="Integrated"].stat--hot .stat__unit', { hasText: "LUFS · +9.8 vs target" }).waitFor();
    await page.getByRole("radio", { name: "K-20" }).click();
    await page.locator('[data-stat="RMS L / R"]', { hasText: "+0.0 / +0.0" }).getByText("K-20").waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("Key card", () => {
  test("detect key: the length chosen, the capture's progress, then its result", async () => {
    const { page, context, errors } = await openPage(browser, { query: "tab=key", init: [mockBackend()] });
    await page.getByText("Play the part and press Detect key: it listens for 10 seconds and names the key.").waitFor();
    await page.getByRole("radio", { name: "5s" }).click();
    await page.getByText("it listens for 5 seconds").waitFor();
    await page.getByRole("button", { name: "Detect key" }).click();
    assert.deepEqual((await calls(page, "kestrineKeyCapture")).map((c) => c.arg), [{ seconds: 5 }]);

    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { key: keyState({ capturing: true, progress: 0.42 }) }));
    const listening = page.getByRole("button", { name: "Listening… 42%" });
    await listening.waitFor();
    assert.equal(await listening.isDisabled(), true);
    assert.equal(await page.getByRole("progressbar", { name: "Key capture" }).getAttribute("aria-valuenow"), "42");
    await page.getByText("Listening to the track…").waitFor();

    const chroma = [0.2, 0, 0.05, 0, 0.18, 0.03, 0, 0.1, 0, 0.3, 0, 0.04];
    await emit(page, "kestrineSpectrum", spectrumPayload(-40, { key: keyState({ valid: true, index: 21, runnerUp: 0, correlation: 0.9, margin: 0.15, chroma }) }));
    await page.getByRole("button", { name: "Detect key" }).waitFor();
    assert.equal(await page.getByRole("progressbar").count(), 0);
    await page.getByText("confident · relative C major (8B) · runner-up C major · r=0.90").waitFor();
    assert.equal(await page.getByRole("img", { name: "Camelot wheel: 8A, mixes with 7A, 9A, 8B" }).count(), 1);
    await page.getByText("A minor: A · B · C · D · E · F · G").waitFor();
    const bars = await page.getByRole("list", { name: "Pitch classes heard" }).locator(".key-note__value").allTextContents();
    assert.deepEqual(bars, ["67", "0", "17", "0", "60", "10", "0", "33", "0", "100", "0", "13"]);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
