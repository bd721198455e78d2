// The header never runs wider than the window: with its busiest contents, at every width from
// 980 px (below it the tabs take a row of their own) in steps of 10 px and on both sides of
// every width where the stylesheet changes the header.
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

const live = { connected: true, status: "connected", liveVersion: "12.1.5", remoteVersion: "1.4.0", port: 9878, platform: "macos", installed: true };
// Names that cross into the header from the other instances: accents, CJK, an emoji, right to left.
const refPeer = { id: 2, name: "Basse électrique 低音 🎸 باس", colour: "#112233" };
const self = { id: 1, name: "Voix lead 主唱 🎤 صوت", colour: "#4FD1C5" };
const snapshots = [{ name: "Référence mastering 参考 🎧 مرجع", peak: 0.8, rms: 0.2 }];
const meters = metersPayload({
  refActive: true,
  refSource: "peer",
  refPeer: refPeer.name,
  clips: 3,
  maxTruePeak: 1.4,
  transport: { playing: true, bpm: 127.35, ppq: 4711.5, barStart: 4708, sigNum: 4, sigDen: 4 },
});
const spectrum = (capturing) =>
  spectrumPayload(-40, {
    peers: { peers: [refPeer], refPeer: refPeer.name },
    snapshot: { list: snapshots, active: "", wanted: "", capturing, name: snapshots[0].name, progress: 0.35, waiting: false, source: "10 seconds" },
  });

// Every width to check: 980 to 1500 in steps of 10, and each step of the stylesheet's header
// widths from its last width below to its first above.
async function widthsToCheck(page) {
  const steps = await page.evaluate(() => {
    const found = new Set();
    const visit = (rules) => {
      for (const rule of rules) {
        if (rule instanceof CSSMediaRule) {
          for (const [, kind, px] of rule.conditionText.matchAll(/(min|max)-width:\s*(\d+)px/g)) found.add(Number(px) + (kind === "max" ? 1 : 0));
          visit(rule.cssRules);
        }
      }
    };
    for (const sheet of document.styleSheets) visit(sheet.cssRules);
    return [...found];
  });
  const widths = new Set();
  for (let w = 980; w <= 1500; w += 10) widths.add(w);
  for (const step of steps) for (const w of [step - 1, step, step + 1]) if (w >= 980) widths.add(w);
  return [...widths].sort((a, z) => a - z);
}

// What does not fit, at this width: the page scrolling sideways, the header or anything in it
// past the window's edge, the groups on each other, text cut without an ellipsis.
function misfits(width) {
  const out = [];
  const doc = document.documentElement;
  if (doc.scrollWidth > width) out.push(`the page scrolls sideways (${doc.scrollWidth} px)`);
  const header = document.querySelector(".header");
  const box = (el) => el.getBoundingClientRect();
  if (box(header).right > width + 0.5 || header.scrollWidth > header.clientWidth) out.push(`the header is ${header.scrollWidth} px wide`);
  const cog = box(document.querySelector(".settings-cog"));
  if (cog.left < 0 || cog.right > width) out.push(`the settings cog is at ${cog.left}–${cog.right}`);
  const hidden = (el) => getComputedStyle(el).clipPath.startsWith("inset(50%");
  for (const el of header.querySelectorAll("*")) {
    if (el.getClientRects().length === 0 || el.closest(".visually-hidden") || [...ancestors(el)].some(hidden)) continue;
    const r = box(el);
    if (r.right > width + 0.5) out.push(`${label(el)} ends at ${r.right}`);
    // Text cut short ends in an ellipsis: cut across on one line, or clamped to its first line.
    const style = getComputedStyle(el);
    if (style.overflowX === "visible" || el.tagName === "INPUT") continue;
    const clamped = style.webkitLineClamp === "1"; // its hidden lines may be wider than the box
    const cutAcross = !clamped && el.scrollWidth > el.clientWidth + 1 && style.textOverflow !== "ellipsis";
    const cutBelow = !clamped && el.scrollHeight > el.clientHeight + 1;
    if (cutAcross || cutBelow) out.push(`${label(el)} is cut without an ellipsis (${el.scrollWidth}×${el.scrollHeight} in ${el.clientWidth}×${el.clientHeight})`);
  }
  const [left, centre, right] = [".header__left", ".header__centre", ".header__right"].map((s) => box(document.querySelector(s)));
  const tabs = box(document.querySelector(".tabbar__list"));
  if (left.right > tabs.left + 0.5 || tabs.right > right.left + 0.5) out.push(`the groups overlap (${left.right} / ${tabs.left}–${tabs.right} / ${right.left})`);
  if (centre.top >= left.bottom) out.push("the tabs left the first row");
  return out;

  function* ancestors(el) {
    for (let e = el; e && e !== header; e = e.parentElement) yield e;
  }
  function label(el) {
    return `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} "${(el.textContent ?? "").trim().slice(0, 24)}"`;
  }
}

async function busyHeader({ capturing }) {
  const { page, context, errors } = await openPage(browser, {
    viewport: { width: 1500, height: 700 },
    init: [
      mockBackend({
        replies: { "kestrineLive:status": live, "kestrineLive:ping": live, kestrineGetPeers: { peers: [refPeer], refPeer: refPeer.name, self } },
        relays: {
          toggles: { "listen.sub": true, "listen.mid": true, "trouble.250": true, "polarity.left": true, levelmatch: true },
          sliders: { "hp.freq": { value: 82 }, "output.gain": { value: -3.5 } },
          // Normalised choices: Mono of four monitors, Boost of five band modes.
          combos: { monitor: { value: 1 / 3 }, "band.mode": { value: 0.5 } },
        },
      }),
    ],
  });
  await page.locator(".compare-bar").waitFor();
  await page.evaluate(
    ([m, s]) => {
      window.__mock.emit("kestrineMeters", m);
      window.__mock.emit("kestrineSpectrum", s);
    },
    [meters, spectrum(capturing)],
  );
  await page.locator(".live-pill.pill--on").waitFor();
  await page.locator(".altering").waitFor();
  await page.locator(".transport:not(.transport--idle)").waitFor();
  return { page, context, errors };
}

describe("the busiest header fits the window at every width", () => {
  for (const [name, capturing, open] of [
    ["capturing a snapshot", true, null],
    ["naming a snapshot of Live bars", false, "Bars"],
  ]) {
    test(name, async () => {
      const { page, context, errors } = await busyHeader({ capturing });
      if (capturing) await page.locator(".capture-pill").waitFor();
      if (open) {
        await page.getByRole("button", { name: "◎ Snapshot" }).click();
        await page.getByRole("radio", { name: open }).click();
        await page.locator(".compare-bar__naming").waitFor();
      }
      const problems = [];
      for (const width of await widthsToCheck(page)) {
        await page.setViewportSize({ width, height: 700 });
        await page.waitForFunction((w) => window.innerWidth === w && document.documentElement.clientWidth <= w, width);
        await settle(page);
        for (const p of await page.evaluate(misfits, width)) problems.push(`${width} px: ${p}`);
      }
      assert.deepEqual(problems, []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
