import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("the page loads, shows the product name and logs no errors", async () => {
  const { page, errors, context } = await openPage(browser);
  await page.getByText("Kestrine", { exact: true }).first().waitFor();
  assert.equal(await page.title(), "Kestrine");
  assert.deepEqual(errors, []);
  await context.close();
});
