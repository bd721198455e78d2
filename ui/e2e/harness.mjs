// Shared set-up for the browser tests: one headless Debian chromium per test file and a fresh
// browser context (fresh storage) per page.
import { chromium } from "playwright-core";

export const baseUrl = process.env.KESTRINE_E2E_URL;
if (!baseUrl) throw new Error("Run the browser tests through e2e/run.mjs, which serves the built page.");

export async function launchBrowser() {
  // Playwright starts chromium with a new temporary --user-data-dir of its own.
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/**
 * Opens the page in a fresh context. `init` scripts run before the page's own script
 * (for example the mock backend); `errors` collects console errors and uncaught exceptions.
 */
export async function openPage(browser, { query = "", init = [], viewport = { width: 1280, height: 900 }, deviceScaleFactor = 1 } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor });
  for (const [fn, arg] of init) await context.addInitScript(fn, arg);
  const page = await context.newPage();
  const errors = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  });
  page.on("pageerror", (err) => errors.push(String(err)));
  await page.goto(baseUrl + (query ? `?${query}` : ""));
  return { page, context, errors };
}

/** Waits for React to commit and the browser to paint. */
export function settle(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/** A hash of a canvas's pixels. */
export async function canvasHash(page, selector) {
  const { createHash } = await import("node:crypto");
  const data = await page.locator(selector).evaluate((c) => c.toDataURL("image/png"));
  return createHash("sha256").update(data).digest("hex").slice(0, 16);
}
