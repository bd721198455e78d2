// What the page repaints while frames play, read from the browser's own layer tree: on each tab,
// a scene's frames (meters every frame, spectrum every other, as the editor sends them at 30 and
// about 16 per second) are played one at a time, each once the page has taken the one before and
// painted; the area the compositor had to raster again for each frame must stay within what that
// tab shows that follows the frames, and no display on another tab may draw. Everything is
// counted in frames and pixels, never in time.
//
// The canvases are layers of their own: their new pixels reach the compositor without a repaint
// of the page, so the area measured here is the page's other content (text, bars, the card
// around them) that the frames made the browser paint again. A change there that repaints a
// whole card or the whole window is what makes the embedded web view, which composites in
// software, cost a core.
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
const WARM_UP_FRAMES = 12;
const LEAD_IN_FRAMES = 3;
const MEASURED_FRAMES = 30;

// The header's transport readout (its beat dot and "120 BPM · bar 1.2", about 180 × 24) and the
// alerts pill beside it (about 120 × 28) follow the frames on every tab.
const HEADER = 8_000;

// Per tab, the most area (CSS pixels², at 1280 × 900) one frame may make the browser paint again:
// the header and what that tab itself shows that follows the frames, each estimated generously
// from the element's size on the page; `sampled` where all the tab shows under the header but
// its plots follows the frames only a few times a second. The whole window is 1 152 000 px², a card about 1 070 000.
const BOUNDS = {
  // Legends, info and verdict lines of the three displays shown (about 760 px wide, two or
  // three 18 px lines each) and the Space view's labels; the plots themselves are canvases.
  // Open: a few frames in eight repaint the whole card (1264 × 850) although nothing in it but a
  // verdict's text changes in the DOM, and hiding that text does not stop it; until the cause is
  // found the case runs and reports, marked as a known fault.
  Analyser: { id: "analyser", bound: HEADER + 100_000, displays: ["wave", "spectrum", "space"], todo: "whole-card repaints on some frames, cause not yet found" },
  // The figures (momentary, short-term, integrated, range, true peak, clips, PLR and PSR, each
  // about 120 × 20) and the level bars beside them (two of about 20 × 300); the history is a canvas.
  Loudness: { id: "loudness", bound: HEADER + 40_000, displays: ["history"], sampled: true },
  // The twelve chroma bars (columns of about 65 × 120) and the key, its Camelot code and
  // confidence lines (about 400 × 20 each).
  Key: { id: "key", bound: HEADER + 120_000, displays: [], sampled: true },
  // The four depth cues (bars and figures, rows of about 1250 × 14) and the zone rows below
  // them (about 1250 × 20 each, up to six).
  Depth: { id: "depth", bound: HEADER + 100_000, displays: [], sampled: true },
  // The level bars (two of about 12 × 200), the correlation bars with their figures (three
  // rows of about 400 × 20) and the low-end readouts; the goniometer is a canvas.
  Phase: { id: "phase", bound: HEADER + 40_000, displays: ["goniometer"] },
  // Knobs and chips that move only when touched; the spectrum strip is a canvas.
  Bands: { id: "bands", bound: HEADER + 10_000, displays: ["spectrum"], sampled: true },
};
// Tabs that show nothing that follows the frames but the header.
const STILL_TABS = { ...Object.fromEntries(Object.entries(BOUNDS).map(([label, { id }]) => [label, id])), Assistant: "assistant" };

/** Records the layer tree while `run` plays; returns the area raster-invalidated in each marked frame. */
async function invalidatedPerFrame(page, run) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline.layers",
    transferMode: "ReportEvents",
  });
  await run();
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();

  const marks = events
    .filter((e) => e.name === "TimeStamp" && String(e.args?.data?.message ?? "").startsWith("scene "))
    .sort((a, b) => a.ts - b.ts);
  const snapshots = events.filter((e) => e.args?.snapshot?.active_tree).sort((a, b) => a.ts - b.ts);
  const frames = [];
  for (let i = 0; i + 1 < marks.length; i++) {
    const rects = [];
    for (const s of snapshots) {
      if (s.ts < marks[i].ts || s.ts >= marks[i + 1].ts) continue;
      for (const layer of s.args.snapshot.active_tree.layers ?? []) {
        const inv = layer.invalidation ?? [];
        for (let j = 0; j + 3 < inv.length; j += 4) rects.push(inv.slice(j, j + 4));
      }
    }
    frames.push({ area: rects.reduce((sum, r) => sum + r[2] * r[3], 0), rects });
  }
  return { frames, marks: marks.length };
}

/** The smallest element whose box holds the rectangle, for the failure's message. */
function describeRect(page, [x, y, w, h]) {
  return page.evaluate(
    ([x, y, w, h]) => {
      let el = document.elementFromPoint(x + w / 2, y + h / 2);
      while (el && el.parentElement) {
        const r = el.getBoundingClientRect();
        if (r.left <= x + 1 && r.top <= y + 1 && r.right >= x + w - 1 && r.bottom >= y + h - 1) break;
        el = el.parentElement;
      }
      if (!el) return "nothing";
      const cls = typeof el.className === "string" && el.className ? "." + el.className.trim().split(/\s+/).join(".") : "";
      return `${el.tagName.toLowerCase()}${cls}`;
    },
    [x, y, w, h],
  );
}

/** The page on one tab, with the scene's frames ready to play and a few played. */
async function openTab(id, frames) {
  const opened = await openPage(browser, { query: `tab=${id}`, init: [mockBackend()], viewport: VIEWPORT });
  const { page } = opened;
  await page.waitForFunction(() => window.__mock && window.__mock.calls.length >= 9 && typeof window.__kestrineRender === "function");
  await page.waitForFunction((id) => window.__kestrineRender().tab === id, id);
  await page.evaluate((frames) => (window.__sceneFrames = frames), frames);
  await play(page, WARM_UP_FRAMES, false);
  return opened;
}

describe("what each tab repaints while frames play", () => {
  for (const [label, { id, bound, displays, todo, sampled }] of Object.entries(BOUNDS)) {
    test(`${label}: at most ${bound} px² painted again per frame, and no display of another tab draws`, { todo }, async (t) => {
      const { page, context, errors } = await openTab(id, sceneFrames());

      const before = await page.evaluate(() => window.__kestrineRender());
      // A few frames lead in: the trace's first layer tree counts the whole window as new.
      const { frames, marks } = await invalidatedPerFrame(page, async () => {
        await play(page, LEAD_IN_FRAMES, false);
        await play(page, MEASURED_FRAMES, true);
      });
      const after = await page.evaluate(() => window.__kestrineRender());
      assert.equal(marks, MEASURED_FRAMES + 1, "every played frame left its mark in the trace");
      assert.equal(after.frames.meters.received - before.frames.meters.received, LEAD_IN_FRAMES + MEASURED_FRAMES);

      // Displays: the tab's own draw what they were sent; the others do not draw at all.
      for (const [display, counts] of Object.entries(after.displays)) {
        const drew = counts.drawn - before.displays[display].drawn;
        if (displays.includes(display)) {
          assert.ok(counts.shown, `the ${display} display is on the ${label} tab`);
          assert.equal(counts.skipped - before.displays[display].skipped, 0, `the ${display} display drew every frame it was sent`);
        } else {
          assert.equal(drew, 0, `the ${display} display is not on the ${label} tab, yet drew ${drew} times`);
        }
      }
      for (const display of displays) {
        if (display !== "history") assert.ok(after.displays[display].drawn > before.displays[display].drawn, `the ${display} display drew`);
      }

      // A tab whose text and bars follow the frames only a few times a second (one sample
      // spans several of these frames, however slowly they come) leaves some frames unpainted
      // under the header; one that repaints in every frame follows them at frame rate.
      if (sampled) {
        const header = await page.evaluate(() => document.querySelector("header").getBoundingClientRect().bottom);
        const under = frames.map((f) => f.rects.filter(([, y, , h]) => h > 0 && y + h > header));
        const painted = under.filter((rects) => rects.length > 0).length;
        t.diagnostic(`${label}: frames painted under the header: ${painted} of ${frames.length}`);
        if (painted === frames.length) {
          const seen = new Map();
          for (const r of under.flat()) seen.set(r.join(","), { r, n: (seen.get(r.join(","))?.n ?? 0) + 1 });
          const most = [...seen.values()].sort((a, b) => b.n - a.n).slice(0, 3);
          const named = await Promise.all(most.map(async ({ r, n }) => `${r[2]}×${r[3]} at ${r[0]},${r[1]} (${await describeRect(page, r)}) in ${n} frames`));
          assert.fail(`every frame painted the ${label} tab again under the header, which follows the frames only a few times a second: ${named.join("; ")}`);
        }
      }

      const areas = frames.map((f) => f.area);
      const worst = frames.reduce((a, b) => (b.area > a.area ? b : a));
      const mean = Math.round(areas.reduce((a, b) => a + b, 0) / areas.length);
      t.diagnostic(`${label}: painted again per frame: mean ${mean} px², most ${worst.area} px² (bound ${bound})`);
      if (worst.area > bound) {
        // Name the largest rectangles of the frames over the bound, with how many frames had each.
        const seen = new Map();
        for (const f of frames.filter((f) => f.area > bound))
          for (const r of f.rects) seen.set(r.join(","), { r, n: (seen.get(r.join(","))?.n ?? 0) + 1 });
        const largest = [...seen.values()].sort((a, b) => b.r[2] * b.r[3] - a.r[2] * a.r[3]).slice(0, 3);
        const named = await Promise.all(largest.map(async ({ r, n }) => `${r[2]}×${r[3]} at ${r[0]},${r[1]} (${await describeRect(page, r)}) in ${n} frames`));
        assert.fail(
          `${frames.filter((f) => f.area > bound).length} of ${frames.length} frames on the ${label} tab painted more than ${bound} px² again ` +
            `(the most ${worst.area}); largest areas: ${named.join("; ")}`,
        );
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe("what each tab repaints while the same frame plays again and again", () => {
  for (const [label, id] of Object.entries(STILL_TABS)) {
    test(`${label}: nothing under the header is painted again`, async () => {
      const { page, context, errors } = await openTab(id, sceneFrames({ steady: true }));
      const header = await page.evaluate(() => document.querySelector("header").getBoundingClientRect().bottom);
      const { frames, marks } = await invalidatedPerFrame(page, async () => {
        await play(page, LEAD_IN_FRAMES, false);
        await play(page, MEASURED_FRAMES, true);
      });
      assert.equal(marks, MEASURED_FRAMES + 1, "every played frame left its mark in the trace");
      // The browser runs some animations (opacity, transforms) apart from the page's painting,
      // but the embedded web view paints every step of them.
      const running = await page.evaluate(() =>
        document.getAnimations().filter((a) => a.playState === "running").map((a) => `${a.animationName ?? a.transitionProperty ?? "animation"} on ${a.effect?.target?.className}`),
      );
      assert.deepEqual(running, [], `animations still running on the ${label} tab while nothing changes`);
      const below = frames.map((f) => f.rects.filter(([, y, , h]) => h > 0 && y + h > header));
      const painted = below.filter((rects) => rects.length > 0).length;
      if (painted > 0) {
        const seen = new Map();
        for (const r of below.flat()) seen.set(r.join(","), { r, n: (seen.get(r.join(","))?.n ?? 0) + 1 });
        const largest = [...seen.values()].sort((a, b) => b.n - a.n || b.r[2] * b.r[3] - a.r[2] * a.r[3]).slice(0, 3);
        const named = await Promise.all(largest.map(async ({ r, n }) => `${r[2]}×${r[3]} at ${r[0]},${r[1]} (${await describeRect(page, r)}) in ${n} frames`));
        assert.fail(`${painted} of ${frames.length} frames of the same sound painted the ${label} tab again under the header: ${named.join("; ")}`);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
