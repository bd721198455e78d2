import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { canvasHash, launchBrowser, openPage, settle } from "./harness.mjs";
import { DEFAULT_REPLIES, mockBackend } from "./mockJuce.mjs";
import { spectrumPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const emit = (page, id, payload) => page.evaluate(([i, p]) => window.__mock.emit(i, p), [id, payload]);
const settingsDialog = (page) => page.getByRole("dialog", { name: "Settings" });

async function openSettings(page, section) {
  await page.locator(".settings-cog").click();
  await settingsDialog(page).waitFor();
  if (section) await page.locator(`#settings-nav-${section}`).click();
}

/**
 * Runs in the page after the mock backend: quorProject's read and write keep their files in
 * session storage, so what one page load saved, the next one reads. Files are keyed by scope.
 */
function sharedNotesFiles() {
  const key = (scope, file) => `e2e.files.${scope === "global" ? "global" : "project"}/${file}`;
  const post = window.__JUCE__.postMessage;
  window.__JUCE__.postMessage = (message) => {
    const { eventId, payload } = JSON.parse(message);
    const arg = eventId === "__juce__invoke" ? payload.params[0] : undefined;
    if (payload?.name !== "quorProject" || (arg?.action !== "read" && arg?.action !== "write")) return post(message);
    window.__mock.calls.push({ name: payload.name, arg });
    const dir = arg.scope === "global" ? "/home/user/.config/Quorvell/global" : "/home/user/Music/Night Drive Project/.quorvell";
    let result;
    if (arg.action === "read") result = { ok: true, dir, text: sessionStorage.getItem(key(arg.scope, arg.file)) };
    else {
      // As the native side writes it: line feeds as CR LF.
      sessionStorage.setItem(key(arg.scope, arg.file), arg.text.replace(/\n/g, "\r\n"));
      result = { ok: true, dir };
    }
    setTimeout(() => window.__JUCE__.backend.emitByBackend("__juce__complete", JSON.stringify({ promiseId: payload.resultId, result })), 0);
  };
}

/** The colour at the first pixel a canvas painted, and where it was. */
function probe(page, selector, at = -1) {
  return page.locator(selector).evaluate((canvas, index) => {
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let i = index;
    if (i < 0) for (i = 0; i < data.length && data[i + 3] === 0; i += 4);
    return { at: i, rgba: [data[i], data[i + 1], data[i + 2], data[i + 3]].join(",") };
  }, at);
}

describe("themes", () => {
  test("choosing a theme recolours every canvas at once, held ones too, and is kept across a reload", async () => {
    const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
    const SPECTRUM = '[data-display="spectrum"]';
    await page.locator(SPECTRUM).waitFor();
    await page.waitForFunction(() => document.documentElement.classList.contains("theme-gunmetal"));
    await page.getByRole("button", { name: "Auto" }).click();
    await emit(page, "kestrineSpectrum", spectrumPayload(-30));
    await settle(page);
    await page.getByRole("button", { name: "Hold" }).click();
    await page.locator(".display__hold").first().waitFor();
    await settle(page);

    const canvases = await page.locator("canvas[data-display]").evaluateAll((els) => els.map((e) => e.dataset.display));
    assert.ok(canvases.includes("spectrum") && canvases.length > 1, `canvases on the Analyser tab: ${canvases}`);
    const hashes = async () => Object.fromEntries(await Promise.all(canvases.map(async (d) => [d, await canvasHash(page, `[data-display="${d}"]`)])));
    const before = await hashes();
    const gunmetal = await probe(page, SPECTRUM);

    await openSettings(page, "appearance");
    await page.getByRole("radio", { name: "Rose" }).click();
    assert.equal(await page.getByRole("radio", { name: "Rose" }).getAttribute("aria-checked"), "true");
    await page.keyboard.press("Escape");
    await settle(page);
    const after = await hashes();
    for (const d of canvases) assert.notEqual(after[d], before[d], `${d} was not drawn again in the new theme`);
    const rose = await probe(page, SPECTRUM, gunmetal.at);
    assert.notEqual(rose.rgba, gunmetal.rgba);
    assert.equal(await page.evaluate(() => document.documentElement.className), "theme-rose");
    // Still held: a new frame changes nothing.
    await emit(page, "kestrineSpectrum", spectrumPayload(-10));
    await settle(page);
    assert.equal(await canvasHash(page, SPECTRUM), after.spectrum);

    await page.reload();
    await page.locator(SPECTRUM).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.className), "theme-rose");
    await page.getByRole("button", { name: "Auto" }).click();
    await emit(page, "kestrineSpectrum", spectrumPayload(-30));
    await settle(page);
    assert.equal((await probe(page, SPECTRUM, gunmetal.at)).rgba, rose.rgba);
    await openSettings(page, "appearance");
    assert.equal(await page.getByRole("radio", { name: "Rose" }).getAttribute("aria-checked"), "true");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("Quorvell leaves the root without a theme class and the base palette applies", async () => {
    const { page, context } = await openPage(browser, { init: [mockBackend()] });
    await openSettings(page, "appearance");
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const gunmetal = await background();
    await page.getByRole("radio", { name: "Quorvell" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.className), "");
    // The base palette's background, 233 60% 13%.
    assert.equal(await background(), "rgb(13, 18, 53)");
    assert.notEqual(gunmetal, await background());
    await context.close();
  });
});

describe("project page", () => {
  const notes = (page, title) => page.getByRole("textbox", { name: title });

  test("a note is saved through the backend and read again after a reload", async () => {
    const { page, context, errors } = await openPage(browser, { init: [mockBackend(), [sharedNotesFiles]] });
    await openSettings(page, "project");
    const project = notes(page, "Notes for this project");
    await page.waitForFunction(() => !document.querySelector(".notes--project textarea").disabled);
    assert.equal(await project.inputValue(), "");
    const save = page.locator(".notes--project").getByRole("button", { name: "Save" });
    assert.equal(await save.isDisabled(), true, "Save is off while nothing changed");
    await project.fill("Kick first.\nThe bass sits under it.");
    await save.click();
    await page.locator(".notes--project .notes__line", { hasText: "Saved." }).waitFor();
    assert.equal(await save.isDisabled(), true);
    const write = await page.evaluate(() => window.__mock.calls.filter((c) => c.name === "quorProject" && c.arg.action === "write"));
    // The write names the set its notes were read from, so it lands nowhere else.
    assert.deepEqual(write.map((c) => c.arg), [
      { action: "write", scope: "project", file: "notes.md", text: "Kick first.\nThe bass sits under it.", set: "/home/user/Music/Night Drive Project/Night Drive.als" },
    ]);

    await page.reload();
    await openSettings(page, "project");
    await page.waitForFunction(() => document.querySelector(".notes--project textarea").value !== "");
    assert.equal(await notes(page, "Notes for this project").inputValue(), "Kick first.\nThe bass sits under it.");
    // The file holds CR LF now, and a second save still finds it unchanged by others.
    await notes(page, "Notes for this project").fill("Kick first.");
    await page.locator(".notes--project").getByRole("button", { name: "Save" }).click();
    await page.locator(".notes--project .notes__line", { hasText: "Saved." }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a save refuses when another instance changed the notes since they were opened", async () => {
    const { page, context } = await openPage(browser, { init: [mockBackend(), [sharedNotesFiles]] });
    await page.evaluate(() => sessionStorage.setItem("e2e.files.global/notes.md", "Always warm.\r\n"));
    await openSettings(page, "project");
    const global = notes(page, "Notes for every project");
    await page.waitForFunction(() => document.querySelector(".notes--global textarea").value === "Always warm.\n");
    await page.evaluate(() => sessionStorage.setItem("e2e.files.global/notes.md", "Always warm.\r\nNo reverb on the bass.\r\n"));
    await global.fill("Always warm and wide.");
    await page.locator(".notes--global").getByRole("button", { name: "Save" }).click();
    await page.locator(".notes--global .notes__line--warn", { hasText: "changed elsewhere" }).waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem("e2e.files.global/notes.md")), "Always warm.\r\nNo reverb on the bass.\r\n");
    assert.equal(await global.inputValue(), "Always warm and wide.", "the user's text stays");
    await page.locator(".notes--global").getByRole("button", { name: "Load theirs" }).click();
    assert.equal(await global.inputValue(), "Always warm.\nNo reverb on the bass.\n");
    await context.close();
  });

  const UNREADABLE = "Could not read notes.md: this user may not read it. (Música 中文 🎹 שלום)";
  for (const [name, replies, sentence] of [
    ["an error reply", { "quorProject:read": { ok: false, dir: "/x", error: "Not a file name here." } }, true],
    ["a failed call", { "quorProject:read": { ok: false, error: "boom" } }, true],
    ["a file that exists but cannot be read", { "quorProject:read": { ok: false, dir: "/x", error: UNREADABLE } }, true],
  ]) {
    test(`a read that fails (${name}) disables both editors with a sentence, never an empty note`, async () => {
      const { page, context } = await openPage(browser, { init: [mockBackend({ replies })] });
      await openSettings(page, "project");
      for (const scope of ["project", "global"]) {
        const box = page.locator(`.notes--${scope}`);
        if (sentence) await box.locator(".notes__line--warn", { hasText: "Couldn't read these notes" }).waitFor();
        // The native side's reason is shown whole beside it.
        const reason = replies["quorProject:read"].error;
        await box.locator(".notes__line--warn", { hasText: reason }).waitFor();
        assert.equal(await box.locator("textarea").isDisabled(), true);
        assert.equal(await box.getByRole("button", { name: "Save" }).isDisabled(), true);
      }
      const writes = await page.evaluate(() => window.__mock.calls.filter((c) => c.arg?.action === "write").length);
      assert.equal(writes, 0);
      await context.close();
    });
  }

  test("without a set location every project button is disabled and both editors are read-only", async () => {
    const { page, context } = await openPage(browser, { init: [mockBackend({ replies: { "quorProject:locate": "nothing" } })] });
    await openSettings(page, "project");
    await page.locator(".settings__warn", { hasText: "Works inside the plug-in, in Live." }).waitFor();
    for (const label of ["Find again", "Choose the set…", "Open .quorvell", "Open global"]) {
      assert.equal(await page.getByRole("button", { name: label }).isDisabled(), true, label);
    }
    assert.equal(await notes(page, "Notes for this project").isDisabled(), true);
    assert.equal(await notes(page, "Notes for every project").isDisabled(), true);
    await context.close();
  });
});

describe("settings dialog", () => {
  const SECTIONS = [
    ["appearance", "Appearance"],
    ["live", "Live"],
    ["assistant", "Assistant"],
    ["project", "Project"],
    ["diagnostics", "Diagnostics"],
    ["about", "About"],
    ["history", "Version history"],
  ];

  async function tabTo(page, isTarget, arg) {
    for (let presses = 0; presses < 80; presses++) {
      if (await page.evaluate(isTarget, arg)) return;
      await page.keyboard.press("Tab");
    }
    assert.fail("Tab never reached the control");
  }

  test("each section opens with Tab and Enter and closes with Escape, back on the cog", async () => {
    const { page, context, errors } = await openPage(browser, { init: [mockBackend()] });
    await page.locator(".settings-cog").waitFor();
    for (const [id, label] of SECTIONS) {
      await tabTo(page, () => document.activeElement?.classList.contains("settings-cog"));
      await page.keyboard.press("Enter");
      await settingsDialog(page).waitFor();
      await tabTo(page, (want) => document.activeElement?.id === want, `settings-nav-${id}`);
      await page.keyboard.press("Enter");
      assert.equal(await page.locator(".settings__title").textContent(), label);
      assert.equal(await page.locator(`#settings-nav-${id}`).getAttribute("aria-selected"), "true");
      await page.keyboard.press("Escape");
      await settingsDialog(page).waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => document.activeElement?.className), "settings-cog");
      // Opening again shows the section last shown, its button focused.
      await page.keyboard.press("Enter");
      await settingsDialog(page).waitFor();
      assert.equal(await page.locator(".settings__title").textContent(), label);
      assert.equal(await page.evaluate(() => document.activeElement?.id), `settings-nav-${id}`);
      await page.keyboard.press("Escape");
      await settingsDialog(page).waitFor({ state: "detached" });
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("the arrows move through the sections with wrapping; Close and the backdrop close", async () => {
    const { page, context } = await openPage(browser, { init: [mockBackend()] });
    await openSettings(page);
    const focused = () => page.evaluate(() => document.activeElement?.id);
    assert.equal(await focused(), "settings-nav-appearance");
    await page.keyboard.press("ArrowUp");
    assert.equal(await focused(), "settings-nav-history");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(), "settings-nav-live");
    await page.keyboard.press("End");
    assert.equal(await page.locator(".settings__title").textContent(), "Version history");
    await page.getByRole("button", { name: "Close" }).click();
    await settingsDialog(page).waitFor({ state: "detached" });
    await openSettings(page);
    await page.mouse.click(5, 5);
    await settingsDialog(page).waitFor({ state: "detached" });
    await context.close();
  });

  for (const [version, marked] of [["0.17.0", "0.17.0"], ["dev", null]]) {
    test(`version history with version ${version}`, async () => {
      const info = { name: "Kestrine", company: "Quorvell", version, format: "Standalone", host: "Unknown" };
      const { page, context } = await openPage(browser, { init: [mockBackend({ replies: { kestrineGetInfo: info } })] });
      await page.waitForFunction((v) => document.querySelector(".app")?.dataset.version === v, version);
      await openSettings(page, "history");
      const current = await page.locator(".release--current .release__version").allTextContents();
      assert.deepEqual(current, marked ? [marked] : []);
      assert.equal(await page.getByText("Installed", { exact: true }).count(), marked ? 1 : 0);
      await context.close();
    });
  }

  test("Live opens the Live link dialog; Diagnostics saves a debug report and shows the host cost; About reads the info", async () => {
    const { page, context } = await openPage(browser, { init: [mockBackend()] });
    await openSettings(page, "live");
    await page.getByText("Not connected", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Open the Live link…" }).click();
    await page.getByRole("dialog", { name: "Ableton Live link" }).waitFor();
    assert.equal(await settingsDialog(page).count(), 0);
    await page.getByRole("dialog", { name: "Ableton Live link" }).getByRole("button", { name: "Close" }).click();

    await openSettings(page, "about");
    for (const fact of ["Standalone", "Unknown", "As a standalone program", "0.17.0"]) await page.locator(".settings__facts dd", { hasText: fact }).first().waitFor();

    await page.locator("#settings-nav-diagnostics").click();
    await page.locator(".host-cost").waitFor();
    await page.getByText("Shortcut: Ctrl+Shift+D (⌘⇧D on a Mac), anywhere in Kestrine.").waitFor();
    await page.getByRole("button", { name: "Save a debug report" }).click();
    await settingsDialog(page).waitFor({ state: "detached" });
    await page.locator(".debug-note", { hasText: "Saved state.json, trace.txt" }).waitFor();
    await context.close();
  });
});

describe("settings from the assistant", () => {
  test("the chat's setup prompt opens the settings at Assistant; the cog afterwards shows the section last shown", async () => {
    const { page, context, errors } = await openPage(browser, { query: "tab=assistant", init: [mockBackend()] });
    await openSettings(page, "about");
    await page.keyboard.press("Escape");
    await page.locator(".chat__setup").click();
    await settingsDialog(page).waitFor();
    assert.equal(await page.locator(".settings__title").textContent(), "Assistant");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "settings-nav-assistant");
    await page.locator(".settings__body--assistant").getByText("The Assistant works on your Claude subscription", { exact: false }).waitFor();
    // The key goes to the credential store; the settings file beside it holds only the choices.
    const help = page.locator(".settings__body--assistant .asetup__help").first();
    await help.getByText("Kept on this computer, in the system's credential store.", { exact: false }).waitFor();
    assert.match(await help.textContent(), /The other choices are in \/home\/user\/\.config\/Quorvell\/global\/assistant\.json, which holds no key\./);
    await page.locator("#settings-nav-history").click();
    await page.keyboard.press("Escape");
    await page.locator(".settings-cog").click();
    assert.equal(await page.locator(".settings__title").textContent(), "Version history");
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("a settings save that did not happen", () => {
  test("the form says why, in an alert; the next save that works clears it", async () => {
    const NOT_SAVED = "The settings could not be saved in /home/user/.config/Quorvell/global — Música 中文 🎹 שלום, so they stay as they were.";
    const { page, context, errors } = await openPage(browser, {
      init: [mockBackend({ replies: { "kestrineSettings:set": { ...DEFAULT_REPLIES.kestrineSettings, saveError: NOT_SAVED } } })],
    });
    await openSettings(page, "assistant");
    const dialog = settingsDialog(page);
    await dialog.getByRole("button", { name: "Save" }).click();
    const warning = dialog.getByRole("alert").filter({ hasText: NOT_SAVED });
    await warning.waitFor();
    assert.equal(await page.evaluate(() => window.__mock.calls.filter((c) => c.name === "kestrineSettings" && c.arg?.action === "set").length), 1);

    await page.evaluate(() => {
      const { saveError: _s, ...saved } = window.__mock.replies["kestrineSettings:set"];
      window.__mock.replies["kestrineSettings:set"] = saved;
    });
    await dialog.getByRole("button", { name: "Save" }).click();
    await warning.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
