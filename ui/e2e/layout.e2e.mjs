import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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

const withStored = (entries) => [
  (e) => {
    for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  },
  entries,
];

const selectedTab = (page) => page.locator('[role="tab"][aria-selected="true"]').getAttribute("data-label");
// The cards on screen (an Assistant that was opened stays mounted, hidden, on other tabs).
const cardTitles = (page) =>
  page.locator(".card__title").evaluateAll((els) => els.filter((el) => el.getClientRects().length > 0).map((el) => el.textContent));

describe("workspace tabs", () => {
  test("keys move between tabs, wrap, and the choice is stored", async () => {
    const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
    const tabs = page.getByRole("tab");
    assert.equal(await tabs.count(), 7);
    assert.equal(await selectedTab(page), "Analyser");
    const panel = page.getByRole("tabpanel");
    assert.equal(await panel.getAttribute("id"), "ks-panel-analyser");
    assert.equal(await panel.getAttribute("aria-labelledby"), "ks-tab-analyser");
    assert.deepEqual(await page.locator('[role="tab"][tabindex="0"]').allTextContents(), ["Analyser"]);

    await page.getByRole("tab", { name: "Analyser" }).focus();
    await page.keyboard.press("ArrowLeft");
    assert.equal(await selectedTab(page), "Assistant");
    assert.equal(await page.evaluate(() => document.activeElement.id), "ks-tab-assistant");
    await page.keyboard.press("ArrowRight");
    assert.equal(await selectedTab(page), "Analyser");
    await page.keyboard.press("End");
    assert.equal(await selectedTab(page), "Assistant");
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowRight");
    assert.equal(await selectedTab(page), "Loudness");
    assert.deepEqual(await cardTitles(page), ["Loudness & peaks"]);
    assert.equal(await page.evaluate(() => localStorage.getItem("kestrine.tab")), "loudness");

    await page.getByRole("tab", { name: "Phase" }).click();
    assert.equal(await page.getByRole("tab", { name: "Phase" }).getAttribute("title"), "Correlation and the goniometer, against the reference");
    await page.reload();
    await page.getByRole("tabpanel").waitFor();
    assert.equal(await selectedTab(page), "Phase");
    assert.deepEqual(errors, []);
    await context.close();
  });

  for (const [name, stored, query, expected] of [
    ["a stored assistant tab is restored", "assistant", "", "Assistant"],
    ["a stored value that names no tab falls back", "mixer", "", "Analyser"],
    ["the URL tab wins over the stored one", "assistant", "tab=key", "Key"],
    ["an unknown URL tab is ignored", "depth", "tab=nope", "Depth"],
  ]) {
    test(name, async () => {
      const { page, context } = await openPage(browser, { query, init: [withStored({ "kestrine.tab": stored })] });
      await page.getByRole("tabpanel").waitFor();
      assert.equal(await selectedTab(page), expected);
      await context.close();
    });
  }
});

describe("layouts", () => {
  test("layout=grid shows every card but the assistant, and no tab bar", async () => {
    const { page, context, errors } = await openPage(browser, { query: "layout=grid" });
    await page.locator(".card").first().waitFor();
    assert.equal(await page.getByRole("tablist").count(), 0);
    assert.deepEqual(await cardTitles(page), ["Analyser", "Phase", "Loudness & peaks", "Key", "Depth & competition", "Bands"]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("layout=other reads as the tabs layout", async () => {
    const { page, context } = await openPage(browser, { query: "layout=other" });
    await page.getByRole("tablist").waitFor();
    assert.deepEqual(await cardTitles(page), ["Analyser"]);
    assert.equal(await page.getByRole("button", { name: "Focus this panel" }).count(), 0, "tab cards have no focus button");
    await context.close();
  });

  test("card focus fills the window and Escape brings every card back", async () => {
    const { page, context } = await openPage(browser, { query: "layout=focus" });
    await page.locator(".card").first().waitFor();
    assert.deepEqual(await cardTitles(page), ["Analyser", "Phase", "Loudness & peaks", "Key", "Depth & competition", "Bands"]);
    // Escape with no card focused does nothing.
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".card").count(), 6);

    await page.getByRole("region", { name: "Key" }).getByRole("button", { name: "Focus this panel" }).click();
    assert.deepEqual(await cardTitles(page), ["Key"]);
    const back = page.getByRole("button", { name: "Back to all panels" });
    assert.equal(await back.getAttribute("title"), "Back to all panels (Esc)");
    assert.equal(await back.textContent(), "⤡");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".card").count(), 6);

    await page.getByRole("region", { name: "Bands" }).getByRole("button", { name: "Focus this panel" }).click();
    assert.deepEqual(await cardTitles(page), ["Bands"]);
    await page.getByRole("button", { name: "Back to all panels" }).click();
    assert.equal(await page.locator(".card").count(), 6);
    await context.close();
  });

  test("help disclosures open with their three paragraphs", async () => {
    const { page, context } = await openPage(browser, { query: "layout=grid" });
    const phase = page.getByRole("region", { name: "Phase" });
    const summary = phase.locator("summary");
    assert.equal(await summary.getAttribute("aria-label"), "What this panel shows");
    await summary.click();
    const paragraphs = await phase.locator(".help__body p").allTextContents();
    assert.deepEqual(paragraphs.map((p) => p.split(" ")[0] + (p.startsWith("Read it.") ? " it." : "")), ["What.", "Read it.", "Do."]);
    assert.match(paragraphs[0], /^What\. How the two channels/);
    await context.close();
  });
});

describe("themes", () => {
  for (const [name, stored, query, cls, kept] of [
    ["default is gunmetal, and stored", null, "", "theme-gunmetal", "gunmetal"],
    ["URL theme wins over the stored one, for this visit only", "ember", "theme=rose", "theme-rose", "ember"],
    ["an unknown URL theme falls back to the stored one", "ember", "theme=neon", "theme-ember", "ember"],
    ["quorvell leaves no theme class, and is not stored", null, "theme=quorvell", "", null],
  ]) {
    test(name, async () => {
      const init = stored ? [withStored({ "kestrine.theme": stored })] : [];
      const { page, context } = await openPage(browser, { query, init });
      await page.locator(".card").first().waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.className), cls);
      assert.equal(await page.evaluate(() => localStorage.getItem("kestrine.theme")), kept);
      await context.close();
    });
  }
});

describe("the header across window widths", () => {
  // A busy header: Live connected, a peer as the reference, a sound change and an alert.
  const live = { connected: true, status: "connected", liveVersion: "12.1.5", remoteVersion: "1.4.0", port: 9878, platform: "macos", installed: true };
  const bass = { id: 2, name: "Bass", colour: "#112233" };
  const shotsDir = process.env.KESTRINE_E2E_SHOTS ?? join(tmpdir(), "kestrine-header-shots");

  for (const width of [980, 1100, 1240, 1400, 1500]) {
    test(`${width} px: ${width >= 1100 ? "one row, nothing overlapping" : "the tabs stay in the first row"}`, async () => {
      const { page, context, errors } = await openPage(browser, {
        viewport: { width, height: 700 },
        init: [
          mockBackend({
            replies: {
              "kestrineLive:status": live,
              "kestrineLive:ping": live,
              kestrineGetPeers: { peers: [bass], refPeer: "Bass", self: { id: 1, name: "Lead vocal", colour: "#4FD1C5" } },
            },
            relays: { toggles: { "listen.sub": true } },
          }),
        ],
      });
      await page.locator(".compare-bar").waitFor();
      await page.evaluate(
        ([m, s]) => {
          window.__mock.emit("kestrineMeters", m);
          window.__mock.emit("kestrineSpectrum", s);
        },
        [
          metersPayload({ refActive: true, refSource: "peer", refPeer: "Bass", clips: 3, transport: { playing: true, bpm: 124, ppq: 5.5, barStart: 4, sigNum: 4, sigDen: 4 } }),
          spectrumPayload(-40, { peers: { peers: [bass], refPeer: "Bass" } }),
        ],
      );
      await page.locator(".live-pill.pill--on").waitFor();
      await page.locator(".altering").waitFor();
      await page.getByRole("button", { name: "1 alert" }).waitFor();
      await settle(page);
      mkdirSync(shotsDir, { recursive: true });
      await page.screenshot({ path: join(shotsDir, `header-${width}.png`), clip: { x: 0, y: 0, width, height: 100 } });

      const box = (sel) => page.locator(sel).evaluate((el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      });
      const [header, left, centre, right] = [await box(".header"), await box(".header__left"), await box(".header__centre"), await box(".header__right")];
      assert.ok(centre.top < left.bottom && centre.top < right.bottom, "the tabs sit in the first row");
      if (width >= 1100) {
        for (const group of [left, right]) assert.ok(group.bottom - group.top < 40, "no group wraps");
        assert.ok(header.bottom - header.top < 44, `the header is one row (${header.bottom - header.top} px)`);
        assert.ok(left.right <= centre.left && centre.right <= right.left, "the groups do not overlap");
        assert.ok(right.right <= width, "nothing runs off the window");
      }
      // Texts hidden from sight keep their names.
      await page.getByRole("button", { name: "◎ Snapshot" }).waitFor();
      await page.getByRole("button", { name: "Live 12.1.5" }).waitFor();
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
