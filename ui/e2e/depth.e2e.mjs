import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./harness.mjs";
import { mockBackend } from "./mockJuce.mjs";
import { floats, metersPayload, spectrumPayload } from "./payloads.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const connected = {
  connected: true, status: "connected", liveVersion: "12.1", remoteVersion: "1.4.0", bundledVersion: "1.4.0", installedVersion: "1.4.0",
  scriptDir: "", defaultScriptDir: "", lastError: "", installed: true, port: 9878, platform: "macos",
};

/**
 * Runs in the page after the mock backend: "kestrineLive" commands answered by their type, as a
 * small Live set would. The devices' "Device On" follows the last set_devices_enabled.
 */
function liveSet(tracks) {
  const commands = () => window.__mock.calls.filter((c) => c.name === "kestrineLive" && c.arg?.action === "command");
  Object.defineProperty(window.__mock.replies, "kestrineLive:command", {
    enumerable: true,
    get() {
      const { type } = commands().at(-1).arg;
      const ok = (result) => ({ ok: true, rttMs: 1, error: "", result });
      if (type === "get_tracks") return ok({ tracks, returns: [], master: { index: 0, kind: "master", name: "Master", devices: [] } });
      if (type === "get_eq_audit") return ok({ tracks: [], returns: [] });
      if (type === "get_routing") return ok({ tracks: [], returns: [] });
      if (type === "set_devices_enabled") return ok({});
      if (type === "get_device_parameters") {
        const last = commands().filter((c) => c.arg.type === "set_devices_enabled").at(-1);
        return ok({ parameters: [{ index: 0, name: "Device On", value: last?.arg.params.enabled === false ? 0 : 1 }] });
      }
      return { ok: false, rttMs: 0, error: `Unknown command ${type}.`, result: null };
    },
  });
}

const BASS = [
  {
    index: 0, kind: "track", name: "Bass", devices: [
      { index: 0, name: "EQ Eight", class_name: "Eq8", active: true },
      { index: 1, name: "Compressor", class_name: "Compressor2", active: true },
      { index: 2, name: "Kestrine", class_name: "PluginDevice", kestrine: true },
    ],
  },
];

const stored = (entries) => [
  (e) => {
    for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  },
  entries,
];

const switches = (page) =>
  page.evaluate(() =>
    window.__mock.calls.filter((c) => c.name === "kestrineLive" && c.arg?.type === "set_devices_enabled").map((c) => c.arg.params),
  );

async function depthPage() {
  const opened = await openPage(browser, {
    query: "tab=depth",
    init: [
      stored({ "kestrine.depthTab": "2" }),
      mockBackend({
        replies: {
          "kestrineLive:status": connected,
          "kestrineLive:ping": connected,
          kestrineGetPeers: { peers: [], refPeer: "", self: { id: 1, name: "Bass", colour: "#4FD1C5" } },
        },
      }),
      [liveSet, BASS],
    ],
  });
  // Frames keep coming, ten a second, as the native side sends them: Bypass my chain judges
  // stretches of them.
  await opened.page.evaluate((p) => {
    window.__mock.emit("kestrineSpectrum", p);
    setInterval(() => window.__mock.emit("kestrineSpectrum", p), 100);
  }, spectrumPayload(-40));
  return opened;
}

const tab = (page, name) => page.getByRole("tab", { name, exact: true });

describe("Bypass my chain across tabs", () => {
  // The chain is off in Live whatever the page shows; coming back must still offer the way back.
  for (const [name, leaveWhen] of [
    ["leaving once the raw spectrum is in", "Raw now."],
    ["leaving while it is still listening raw", "Chain off, listening raw…"],
  ]) {
    test(`${name}: Put back is still offered on return, and works`, async () => {
      const { page, context, errors } = await depthPage();
      const bypass = page.getByRole("button", { name: "Bypass my chain" });
      await page.waitForFunction(() => {
        const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "Bypass my chain");
        return b && !b.disabled;
      });
      await bypass.click();
      await page.getByText(leaveWhen).waitFor();
      assert.deepEqual(await switches(page), [{ track_index: 0, devices: [0, 1], enabled: false }]);

      await tab(page, "Analyser").click();
      await page.getByRole("heading", { name: "Depth & competition" }).waitFor({ state: "detached" });
      // The raw run finishes on the other tab: the Before trace reaches the spectrum.
      await page.getByRole("button", { name: "Before ✕" }).waitFor({ timeout: 5000 });

      await tab(page, "Depth").click();
      await page.getByText("Raw now. the spectrum barely moved: the chain is not doing much tonally.").waitFor();
      await page.getByRole("button", { name: "Keep it off" }).waitFor();
      await page.getByRole("button", { name: "Put back" }).click();
      await page.getByText("Chain put back.").waitFor();
      assert.deepEqual(await switches(page), [
        { track_index: 0, devices: [0, 1], enabled: false },
        { track_index: 0, devices: [0, 1], enabled: true },
      ]);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("Keep it off on return leaves the chain off and says so", async () => {
    const { page, context } = await depthPage();
    await page.getByRole("button", { name: "Bypass my chain" }).click();
    await page.getByText("Chain off, listening raw…").waitFor();
    await tab(page, "Phase").click();
    await tab(page, "Depth").click();
    await page.getByRole("button", { name: "Keep it off" }).click();
    await page.getByText("Chain left off on Bass. The dashed Before trace stays on the spectrum until you clear it.").waitFor();
    assert.deepEqual(await switches(page), [{ track_index: 0, devices: [0, 1], enabled: false }]);
    await context.close();
  });
});

describe("Competing zones against a reference with nothing there", () => {
  const BINS = 1025;
  const BIN_HZ = 48000 / 2048;
  const spectrum = (at) => floats(Array.from({ length: BINS }, (_, k) => at(k * BIN_HZ) ?? -140));
  const zoneButtons = (page) => page.locator("button.depth__zone");
  const heading = "Competing zones · main vs reference, most shared energy first";

  for (const [name, refRms, ref, zones, note] of [
    ["a silent reference", 0, () => null, [], "The reference is silent: there is nothing to compare."],
    [
      "a reference with only bass",
      0.05,
      (hz) => (hz >= 60 && hz < 250 ? -45 : null),
      ["Cut Bass on this track"],
      "Nothing to compare where one side is empty: the reference has nothing in Sub, Low-mid, Mid, Presence, and Air.",
    ],
    ["a full reference", 0.05, () => -42, ["Sub", "Bass", "Low-mid", "Mid", "Presence", "Air"].map((z) => `Cut ${z} on this track`), null],
  ]) {
    test(`${name}: only zones both sides fill are ranked`, async () => {
      const { page, context, errors } = await openPage(browser, {
        query: "tab=depth",
        init: [stored({ "kestrine.depthTab": "0" }), mockBackend({})],
      });
      await page.evaluate(
        (p) => window.__mock.emit("kestrineMeters", p),
        metersPayload({ refActive: true, refSource: "peer", refPeer: "Ré 参照 🎚️", refRms, refPeak: refRms * 2 }),
      );
      await page.evaluate(
        (p) => window.__mock.emit("kestrineSpectrum", p),
        spectrumPayload(-40, { bins: BINS, block: 2048, avg: spectrum(() => -40), ref: spectrum(ref) }),
      );
      await page.getByText(heading).waitFor();
      if (note) await page.getByText(note, { exact: true }).waitFor();
      else await zoneButtons(page).nth(zones.length - 1).waitFor();
      assert.deepEqual((await zoneButtons(page).evaluateAll((b) => b.map((x) => x.title))).sort(), [...zones].sort());
      assert.equal(await page.getByText(/main \+1\d\d dB/).count(), 0);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
