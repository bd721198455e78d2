import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const DEFAULT_DIR = "/home/user/Music/Ableton/User Library/Remote Scripts";
const status = (over = {}) => ({
  connected: false, status: "disconnected", liveVersion: "", remoteVersion: "", bundledVersion: "1.4.0", installedVersion: "",
  scriptDir: DEFAULT_DIR, defaultScriptDir: DEFAULT_DIR, lastError: "", installed: false, port: 9878, platform: "macos", ...over,
});
const track = (index, name, over = {}) => ({ index, kind: "track", name, colour: "#4FD1C5", muted: false, soloed: false, volume: 0.8, pan: 0, type: "audio", devices: [], ...over });
const testReply = {
  ok: true, rttMs: 0, error: "",
  session: { live_version: "12.1", tempo: 120, signature_numerator: 4, signature_denominator: 4, is_playing: true },
  tracks: {
    tracks: [track(0, "Kick"), track(1, "Bass", { muted: true, devices: [{ index: 0, name: "Kestrine", class_name: "PluginDevice", kestrine: true }] })],
    returns: [track(0, "A-Reverb", { kind: "return" })],
    master: track(0, "Master", { kind: "master" }),
  },
};
const peers = (name) => ({ peers: [], refPeer: "", self: { id: 1, name, colour: "#4FD1C5" } });

async function openDialog(replies = {}) {
  const opened = await openPage(browser, { init: [mockBackend({ replies: { "kestrineLive:status": status(), "kestrineLive:ping": status(), kestrineGetPeers: peers("Kestrine 1"), ...replies } })] });
  await opened.page.locator(".live-pill").click();
  const dialog = opened.page.getByRole("dialog", { name: "Ableton Live link" });
  await dialog.waitFor();
  return { ...opened, dialog };
}
const lastCall = (page, name, action) =>
  page.evaluate(([n, a]) => window.__mock.calls.filter((c) => c.name === n && (a === undefined || c.arg?.action === a)).at(-1) ?? null, [name, action]);
const setReply = (page, key, value) => page.evaluate(([k, v]) => (window.__mock.replies[k] = v), [key, value]);

describe("Live pill", () => {
  for (const [name, s, cls, text, title] of [
    ["not set up", status(), "pill live-pill", "Live", "Ableton Live link: set up"],
    ["installed, Live silent", status({ installed: true }), "pill live-pill pill--waiting", "Live", "Script installed; Live is not answering. Click to test."],
    ["connected", status({ installed: true, connected: true, liveVersion: "12.1" }), "pill live-pill pill--on", "Live 12.1", "Connected to Ableton Live. Click for details."],
  ]) {
    test(name, async () => {
      const { page, context, errors } = await openPage(browser, { init: [mockBackend({ replies: { "kestrineLive:status": s, "kestrineLive:ping": s } })] });
      const pill = page.locator(".live-pill");
      await page.waitForFunction((t) => document.querySelector(".live-pill")?.title === t, title);
      assert.equal(await pill.getAttribute("class"), cls);
      assert.equal((await pill.textContent()).trim(), text);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe("Live link dialog", () => {
  test("install: the default folder goes as an empty text, a custom one as typed; success and failure notes", async () => {
    const { page, context, dialog, errors } = await openDialog({
      "kestrineLive:install": status({ installed: true, installOk: true, installedVersion: "1.4.0" }),
    });
    await dialog.getByText("Not installed.").waitFor();
    await dialog.getByRole("button", { name: "Install", exact: true }).click();
    await dialog.getByText("Installed version 1.4.0. Restart Live, then do step 2.").waitFor();
    assert.deepEqual((await lastCall(page, "kestrineLive", "install")).arg, { action: "install", dir: "" });
    await dialog.getByRole("button", { name: "Install again" }).waitFor();

    await setReply(page, "kestrineLive:install", status({ installOk: false, installError: "The Remote Scripts folder must be a full path, not a relative one or one starting with ~." }));
    await dialog.getByLabel("Remote Scripts folder").fill("  ~/Scripts ");
    await dialog.getByRole("button", { name: "Install again" }).click();
    await dialog.getByText("The Remote Scripts folder must be a full path, not a relative one or one starting with ~.").waitFor();
    assert.deepEqual((await lastCall(page, "kestrineLive", "install")).arg, { action: "install", dir: "~/Scripts" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("test: the round trip and the track list; naming this instance from the list closes the dialog", async () => {
    const { page, context, dialog, errors } = await openDialog({ "kestrineLive:test": testReply, kestrineSetName: peers("Bass") });
    await dialog.getByRole("button", { name: "Test the link" }).click();
    await dialog.getByText("Live 12.1 answered in under 1 ms. 120.0 BPM, 4/4, 2 tracks, playing.").waitFor();
    const rows = dialog.locator("tbody tr");
    assert.equal(await rows.count(), 4);
    const bass = rows.filter({ hasText: "Bass" });
    assert.match(await bass.getAttribute("class"), /live__track--ks/);
    assert.match(await bass.textContent(), /muted/);
    assert.match(await rows.filter({ hasText: "A-Reverb" }).textContent(), /return/);
    await bass.getByRole("button", { name: "I'm on this" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual((await lastCall(page, "kestrineSetName")).arg, { name: "Bass" });

    // Opened again, the row of this instance's name says so.
    await page.locator(".live-pill").click();
    await dialog.getByRole("button", { name: "Test the link" }).click();
    await dialog.getByRole("button", { name: "This is me" }).waitFor();
    assert.equal(await dialog.getByRole("button", { name: "This is me" }).isDisabled(), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("test: a failure shows its sentence, a missing answer says the plug-in did not answer", async () => {
    const { page, context, dialog } = await openDialog({ "kestrineLive:test": { ok: false, error: "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again." } });
    await dialog.getByRole("button", { name: "Test the link" }).click();
    await dialog.getByText("Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.").waitFor();
    await setReply(page, "kestrineLive:test", "not a reply");
    await dialog.getByRole("button", { name: "Test the link" }).click();
    await dialog.getByText("The plug-in did not answer.").waitFor();
    assert.equal(await dialog.locator("table").count(), 0);
    await context.close();
  });

  for (const [name, reply, note, renamed] of [
    ["a confident answer names this instance", { ok: true, best: "Bass", confident: true, samples: 40, candidates: [{ name: "Bass", score: 0.93 }] }, "This is Bass; named it.", "Bass"],
    ["an unsure answer names nothing", { ok: true, best: "Bass", confident: false, samples: 40, candidates: [{ name: "Bass", score: 0.41 }, { name: "Keys", score: 0.38 }] }, "Not sure. Closest: Bass. Bass 0.41, Keys 0.38.", null],
    ["a failure shows its sentence", { ok: false, error: "Already looking." }, "Already looking.", null],
  ]) {
    test(`Find my track: ${name}`, async () => {
      const { page, context, dialog } = await openDialog({ "kestrineLive:findTrack": reply, kestrineSetName: peers("Bass") });
      await dialog.getByRole("button", { name: "Find my track" }).click();
      await dialog.getByText(note).waitFor();
      const call = await lastCall(page, "kestrineSetName");
      assert.deepEqual(call?.arg ?? null, renamed ? { name: renamed } : null);
      await context.close();
    });
  }

  const confident = { ok: true, best: "Bass", confident: true, samples: 40, candidates: [{ name: "Bass", score: 0.93 }] };
  for (const [name, setNameReply, note] of [
    ["the plug-in answers nothing", { __delayMs: 50, reply: null }, 'This is Bass. The name stays "Kestrine 1". The plug-in did not answer.'],
    ["another instance has the name", peers("Bass 2"), 'This is Bass. Another instance is called "Bass", so this one is "Bass 2".'],
    ["the function is not there", { ok: false, error: "This function is not available in this version of Kestrine." }, 'This is Bass. The name stays "Kestrine 1". This function is not available in this version of Kestrine.'],
  ]) {
    test(`Find my track says "named it" only when the name landed: ${name}`, async () => {
      const { page, context, dialog } = await openDialog({ "kestrineLive:findTrack": confident, kestrineSetName: setNameReply });
      await dialog.getByRole("button", { name: "Find my track" }).click();
      await dialog.locator(".live__note--error", { hasText: note }).waitFor();
      assert.equal(await dialog.getByText("named it").count(), 0);
      assert.deepEqual((await lastCall(page, "kestrineSetName")).arg, { name: "Bass" });
      await context.close();
    });
  }

  test("port: digits only; out of range does nothing; a good port is sent and pinged", async () => {
    const { page, context, dialog } = await openDialog({ "kestrineLive:setPort": status({ port: 9900 }) });
    await dialog.getByText("Advanced").click();
    const field = dialog.getByLabel("Port");
    await field.fill("");
    await field.pressSequentially("9a9.0x0");
    assert.equal(await field.inputValue(), "9900");
    for (const bad of ["80", "70000"]) {
      await field.fill(bad);
      await dialog.getByRole("button", { name: "Apply" }).click();
    }
    await page.waitForTimeout(100);
    assert.equal(await lastCall(page, "kestrineLive", "setPort"), null);
    await field.fill("9900");
    const pings = await page.evaluate(() => window.__mock.calls.filter((c) => c.arg?.action === "ping").length);
    await dialog.getByRole("button", { name: "Apply" }).click();
    await page.waitForFunction((n) => window.__mock.calls.filter((c) => c.arg?.action === "ping").length > n, pings);
    assert.deepEqual((await lastCall(page, "kestrineLive", "setPort")).arg, { action: "setPort", port: 9900 });
    await context.close();
  });

  test("Escape, Close and the backdrop close it; the steps read for this platform", async () => {
    const { page, context, dialog } = await openDialog({ "kestrineLive:status": status({ platform: "windows" }), "kestrineLive:ping": status({ platform: "windows" }) });
    await dialog.locator("b", { hasText: "Preferences" }).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.locator(".live-pill").click();
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".live-pill").click();
    await page.locator(".dialog-backdrop").click({ position: { x: 5, y: 5 } });
    await dialog.waitFor({ state: "detached" });
    await context.close();
  });
});
