// Shared set-up for the browser tests: one headless Debian chromium per test file. Pages are
// reused between tests (a new renderer per test costs more than the test itself); each test
// starts with empty storage and its own init scripts, which travel in the URL's "e2e" key and run
// before the page's script on every load of that test.
import { chromium } from "playwright-core";
import { createHash } from "node:crypto";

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
      "--disable-extensions",
      "--mute-audio",
      "--disable-features=site-per-process,IsolateOrigins,Translate,MediaRouter",
    ],
  });
}

// Runs in the page before its own script: the test's init scripts, taken from the URL.
function runTestInitScripts() {
  const raw = new URLSearchParams(location.search).get("e2e");
  if (!raw) return;
  for (const [source, arg] of JSON.parse(raw)) (0, eval)(`(${source})`)(arg);
}

const shared = new WeakMap(); // browser -> { key, context, page }

async function pageFor(browser, viewport, deviceScaleFactor) {
  const key = JSON.stringify([viewport, deviceScaleFactor]);
  const current = shared.get(browser);
  if (current && current.key === key && !current.page.isClosed()) return current;
  if (current) await current.context.close();
  const context = await browser.newContext({ viewport, deviceScaleFactor });
  await context.addInitScript(runTestInitScripts);
  const page = await context.newPage();
  const entry = { key, context, page };
  shared.set(browser, entry);
  return entry;
}

/**
 * Opens the page for one test. `init` holds [function, argument] pairs run before the page's
 * script (for example the mock backend); `errors` collects console errors and uncaught exceptions.
 * The returned `context.close()` ends the test: it detaches the test's listeners and leaves the page.
 */
export async function openPage(browser, { query = "", init = [], viewport = { width: 1280, height: 900 }, deviceScaleFactor = 1 } = {}) {
  const { page } = await pageFor(browser, viewport, deviceScaleFactor);
  const errors = [];
  const onConsole = (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  };
  const onError = (err) => errors.push(String(err));
  // Fresh storage for every test: leave the page and clear what the last test stored.
  if (page.url().startsWith(baseUrl)) await page.evaluate(() => (localStorage.clear(), sessionStorage.clear()));
  await page.goto("about:blank");
  page.removeAllListeners("request");
  page.on("console", onConsole);
  page.on("pageerror", onError);
  const params = new URLSearchParams(query);
  if (init.length) params.set("e2e", JSON.stringify(init.map(([fn, arg]) => [fn.toString(), arg ?? null])));
  const search = params.toString();
  await page.goto(baseUrl + (search ? `?${search}` : ""));
  const context = {
    close: async () => {
      page.off("console", onConsole);
      page.off("pageerror", onError);
      if (page.url().startsWith(baseUrl)) await page.evaluate(() => (localStorage.clear(), sessionStorage.clear())).catch(() => {});
      await page.goto("about:blank");
    },
  };
  return { page, context, errors };
}

/** Waits for React to commit and the browser to paint. */
export function settle(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/** A hash of a canvas's pixels. */
export async function canvasHash(page, selector) {
  const data = await page.locator(selector).evaluate((c) => c.toDataURL("image/png"));
  return createHash("sha256").update(data).digest("hex").slice(0, 16);
}
