// The plots repaint only where their traces or dots moved (and whole when anything else changed).
// After many such frames each must show, pixel for pixel, what one whole repaint of the same frame
// shows: a trace that leaves a trail, a strip left uncleared or a label painted twice shows here.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { play, sceneFrames } from "./scenePlay.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const VIEWPORT = { width: 1280, height: 900 };

/** Waits until no plot waits to draw: every display has drawn since `mark` and a few frames passed. */
async function drawnSince(page, mark) {
  await page.waitForFunction((mark) => Object.keys(mark).every((d) => window.__kestrineRender().displays[d].drawn > mark[d]), mark);
  await page.evaluate(async () => {
    for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));
  });
}

function drawCounts(page, displays) {
  return page.evaluate((displays) => Object.fromEntries(displays.map((d) => [d, window.__kestrineRender().displays[d].drawn])), displays);
}

/** Copies of the plots' pixels, kept in the page. */
function keepPixels(page, name, displays) {
  return page.evaluate(
    ([name, displays]) => {
      window[name] = Object.fromEntries(
        displays.map((d) => {
          const c = document.querySelector(`canvas[data-display="${d}"]`);
          return [d, c.getContext("2d").getImageData(0, 0, c.width, c.height)];
        }),
      );
    },
    [name, displays],
  );
}

/** Where two kept copies of a plot differ: the count of pixels and their bounding box. */
function difference(page, display) {
  return page.evaluate((d) => {
    const a = window.__parts[d];
    const b = window.__whole[d];
    if (a.width !== b.width || a.height !== b.height) return `sizes ${a.width}×${a.height} and ${b.width}×${b.height}`;
    let n = 0;
    let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
    for (let i = 0; i < a.data.length; i += 4) {
      if (a.data[i] === b.data[i] && a.data[i + 1] === b.data[i + 1] && a.data[i + 2] === b.data[i + 2] && a.data[i + 3] === b.data[i + 3]) continue;
      const p = i / 4;
      const x = p % a.width;
      const y = Math.floor(p / a.width);
      n++;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
    return n === 0 ? "" : `${n} pixels differ, within x ${x0}..${x1}, y ${y0}..${y1} of ${a.width}×${a.height}`;
  }, display);
}

// The page's clock, put forward at will: a minute of loudness history fills in a moment.
function clockShim() {
  const real = performance.now.bind(performance);
  let ahead = 0;
  performance.now = () => real() + ahead;
  window.__putClockForward = (ms) => (ahead += ms);
}

/** A minute and more of meters frames, one per 133 ms of the page's clock (every fourth of 30 a
 * second), on a tab that draws none of them; the oldest sample then lies a little either side of
 * the plot's left edge. */
async function fillHistory(page) {
  await page.evaluate((frames) => (window.__sceneFrames = frames), sceneFrames());
  await page.evaluate(() => {
    const { meters } = window.__sceneFrames;
    for (let i = 0; i < 480; i++) {
      window.__putClockForward(133);
      window.__JUCE__.backend.emitByBackend("kestrineMeters", meters[i % meters.length]);
    }
  });
  await page.getByRole("tab", { name: "Loudness", exact: true }).click();
}

const viewportOf = (width) => (page) => page.setViewportSize({ width, height: VIEWPORT.height });
const narrowCanvas = (display, maxWidth) => (page) =>
  page.evaluate(([display, maxWidth]) => (document.querySelector(`canvas[data-display="${display}"]`).style.maxWidth = maxWidth), [display, maxWidth]);

describe("plots repainted in parts", () => {
  const analyser = ["wave", "spectrum", "space"];
  const views = [
    ["main and reference waves", "analyser", analyser, async () => {}],
    ["left and right waves", "analyser", analyser, (page) => page.locator(".display--wave").locator("..").getByText("L / R", { exact: true }).click()],
    // On a fixed level span (the auto range repaints whole while it eases) every draw but the
    // first repaints in part; past where the curve sinks under the floor the plot is left as it was.
    ["a spectrum on a fixed span that sinks under its floor", "analyser", ["spectrum"], (page) => page.getByRole("button", { name: "Auto", exact: true }).click(), { sinking: true }],
    // The pointer over the plot: its readout follows the level under it in every frame.
    [
      "a spectrum on a fixed span under the pointer",
      "analyser",
      ["spectrum"],
      async (page) => {
        await page.getByRole("button", { name: "Auto", exact: true }).click();
        const box = await page.locator('canvas[data-display="spectrum"]').boundingBox();
        await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
      },
      { sinking: true },
    ],
    // The history takes a sample per 100 ms: the frames played scroll it a few samples.
    ["the loudness history", "loudness", ["history"], async () => {}],
    // A full minute: below the traces, only where a run starts or stops changes as it scrolls.
    ["a full minute of loudness history", "key", ["history"], fillHistory],
    // The scope's trace moves inside it from frame to frame. Its size holds at any window width,
    // so the canvas itself is narrowed and given back its width.
    ["the goniometer", "phase", ["goniometer"], async () => {}, {}, [narrowCanvas("goniometer", "200px"), narrowCanvas("goniometer", "")]],
  ];
  for (const [label, tab, displays, choose, scene, resizes = [viewportOf(1100), viewportOf(VIEWPORT.width)]] of views) {
    test(`${label}: after partial repaints each plot shows what a whole repaint of the same frame shows`, async () => {
      const { page, errors } = await openPage(browser, { query: `tab=${tab}`, init: [mockBackend(), [clockShim]], viewport: VIEWPORT });
      await page.waitForFunction(() => window.__mock && window.__mock.calls.length >= 9 && typeof window.__kestrineRender === "function");
      await choose(page);
      await page.evaluate((frames) => (window.__sceneFrames = frames), sceneFrames(scene));
      await play(page, 24, false);
      await drawnSince(page, await drawCounts(page, displays).then((c) => Object.fromEntries(Object.entries(c).map(([d, n]) => [d, n - 1]))));
      await keepPixels(page, "__parts", displays);

      // A new size repaints every plot whole, from the frame it last drew.
      for (const resize of resizes) {
        const mark = await drawCounts(page, displays);
        await resize(page);
        await drawnSince(page, mark);
      }
      await keepPixels(page, "__whole", displays);
      for (const d of displays) assert.equal(await difference(page, d), "", `the ${d} plot after partial repaints differs from its whole repaint`);
      assert.deepEqual(errors, []);
    });
  }
});
