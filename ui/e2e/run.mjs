// Serves the built page and runs the browser tests (e2e/*.e2e.mjs) with node's test runner.
// Build the page for the checks first: `npx vite build --mode test` (or point KESTRINE_UI_DIST at another output folder).
import { spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { availableParallelism } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.KESTRINE_UI_DIST ?? join(here, "..", "dist"));

if (!existsSync(join(dist, "index.html"))) {
  console.error(`No built page in ${dist}. Run "npx vite build --mode test" first, then run the browser tests again.`);
  process.exit(1);
}

const only = process.argv.slice(2);
const files = (only.length ? only : readdirSync(here).filter((f) => f.endsWith(".e2e.mjs")).sort())
  .map((f) => resolve(here, f));

const server = await startServer(dist);
// One browser per file; half the cores, at least two.
const concurrency = Math.max(2, Math.min(files.length, Math.floor(availableParallelism() / 2)));
const child = spawn(process.execPath, ["--test", `--test-concurrency=${concurrency}`, ...files], {
  stdio: "inherit",
  env: { ...process.env, KESTRINE_E2E_URL: server.url },
});
const code = await new Promise((res) => child.on("exit", (c, signal) => res(signal ? 1 : c ?? 1)));
await server.close();
process.exit(code);
