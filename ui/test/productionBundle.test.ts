// The page the program carries leaves out what only the checks of the page use: the seam that
// swaps the chat's tools and change recorder, and the test worlds.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const UI = resolve(import.meta.dirname, "..");
const out = mkdtempSync(join(tmpdir(), "kestrine-page-"));
let scripts: Map<string, string>;

beforeAll(() => {
  // Built as the program's build builds it (`vite build`), outside this test run's environment.
  const env: NodeJS.ProcessEnv = { ...process.env, KESTRINE_UI_OUT: out };
  delete env.NODE_ENV;
  execFileSync(process.execPath, [join(UI, "node_modules/vite/bin/vite.js"), "build", "--logLevel", "error"], { cwd: UI, env, stdio: "pipe" });
  const assets = join(out, "assets");
  scripts = new Map(readdirSync(assets).filter((f) => f.endsWith(".js")).map((f) => [f, readFileSync(join(assets, f), "utf8")]));
}, 120000);

afterAll(() => rmSync(out, { recursive: true, force: true }));

describe("the production page", () => {
  it("is the program's files, with no chunk of the checks' seam", () => {
    expect([...scripts.keys()].sort()).toEqual(["index.js", "index2.js", "node.browser.js", "node2.browser.js"]);
  });

  it("keeps the read-only engine hook and leaves out the chat's seam and the test worlds", () => {
    const all = [...scripts.values()].join("\n");
    expect(all.includes("__kestrineAssistant")).toBe(true);
    const present = ["__kestrineChat", "checkHook", "tool_bridge.py"].filter((seam) => all.includes(seam));
    expect(present).toEqual([]);
  });
});
