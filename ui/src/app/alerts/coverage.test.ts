// Each coverage row's scenario, played through the real engine and editor frames, trips the
// alert the row names. The frames come from the build's scenario tool; the build folder is
// given by KESTRINE_BUILD_DIR (the test script sets it).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { normaliseMeters, normaliseSpectrum, type MetersFrame, type SpectrumFrame } from "../../bridge/frames";
import { alertTarget } from "../../cards/loudness/loudnessMath";
import { CATALOGUE, computeAlerts } from "./alertRules";

const BUILD = process.env.KESTRINE_BUILD_DIR ?? "";
const TOOL = BUILD && join(BUILD, "tests/plugin/plugin_scenario_frames");

interface Scene {
  meters: MetersFrame;
  spectrum: SpectrumFrame | null;
  ticked: string[];
}

let dir = "";
const scenes = new Map<number, Scene>();

function read(file: string): Record<string, unknown> {
  return JSON.parse(readFileSync(join(dir, file), "utf8")) as Record<string, unknown>;
}

describe.skipIf(!BUILD)("the coverage table against the real engine", () => {
  beforeAll(() => {
    expect(existsSync(TOOL), `${TOOL} is not built`).toBe(true);
    dir = mkdtempSync(join(tmpdir(), "kestrine-scenarios-"));
    execFileSync(TOOL, [dir], { env: { ...process.env, HOME: dir }, stdio: ["ignore", "ignore", "inherit"], timeout: 240000 });
    for (let scene = 1; scene <= 10; scene++) {
      const traces = existsSync(join(dir, `${scene}-traces.json`)) ? normaliseSpectrum(read(`${scene}-traces.json`), null) : null;
      scenes.set(scene, {
        meters: normaliseMeters(read(`${scene}-meters.json`)),
        spectrum: normaliseSpectrum(read(`${scene}-spectrum.json`), traces),
        ticked: readFileSync(join(dir, `${scene}-ticked.txt`), "utf8").split(/\r?\n/).filter(Boolean),
      });
    }
  }, 300000);

  afterAll(() => {
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const alertsOf = (id: string, scenario: number) => {
    const s = scenes.get(scenario)!;
    const alerts = computeAlerts({
      meters: s.meters,
      spectrum: s.spectrum,
      hiddenPeers: [],
      overlaySnaps: s.ticked,
      target: id === "loud" ? alertTarget("spotify") : null,
      mixBus: false,
    });
    return alerts.map((a) => a.id);
  };

  it.each(CATALOGUE.map((e) => [e.id, e.scenario] as const))("%s is tripped by scenario %i", (id, scenario) => {
    expect(alertsOf(id, scenario)).toContain(id);
  });
});
