import { test } from "node:test";
import { launchBrowser, openPage, settle } from "/work/wt/h4-page-state/ui/e2e/harness.mjs";
import { mockBackend } from "/work/wt/h4-page-state/ui/e2e/mockJuce.mjs";
import { metersPayload, spectrumPayload } from "/work/wt/h4-page-state/ui/e2e/payloads.mjs";
test("probe", async () => {
  const browser = await launchBrowser();
  for (const width of [880, 980, 1100, 1240, 1400, 1500, 1800]) {
    const live = { connected: true, status: "connected", liveVersion: "12.1.5", port: 9878, platform: "macos", installed: true };
    const { page, context } = await openPage(browser, { viewport: { width, height: 700 }, init: [mockBackend({ replies: { "kestrineLive:status": live, "kestrineLive:ping": live, kestrineGetPeers: { peers: [{ id: 2, name: "Bass", colour: "#112233" }], refPeer: "Bass", self: { id: 1, name: "Lead vocal", colour: "#4FD1C5" } } }, relays: { toggles: { "listen.sub": true } } })] });
    await page.locator(".compare-bar").waitFor();
    await page.evaluate(([m, s]) => { window.__mock.emit("kestrineMeters", m); window.__mock.emit("kestrineSpectrum", s); }, [metersPayload({ refActive: true, refSource: "peer", refPeer: "Bass", clips: 3, transport: { playing: true, bpm: 124, ppq: 5.5, barStart: 4, sigNum: 4, sigDen: 4 } }), spectrumPayload(-40, { peers: { peers: [{ id: 2, name: "Bass", colour: "#112233" }], refPeer: "Bass" } })]);
    await page.locator(".live-pill", { hasText: "12.1.5" }).waitFor();
    await settle(page);
    const boxes = await page.evaluate(() => Object.fromEntries([".header", ".header__left", ".header__centre", ".header__right"].map((s) => { const r = document.querySelector(s)?.getBoundingClientRect(); return [s, r ? [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)] : null]; })));
    console.log(width, JSON.stringify(boxes));
    await page.screenshot({ path: `/tmp/h4shots/probe-${width}.png`, clip: { x: 0, y: 0, width, height: 90 } });
    await context.close();
  }
  await browser.close();
});
