import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";

const INTEROP = "juce_gui_extra/native/typescript/webview-interop/dist/index.js";

/** JUCE's web-view frontend library from the JUCE modules (an extracted Debian package or a checkout). */
function juceFrontendLibrary(): string {
  const root = resolve(import.meta.dirname, process.env.KESTRINE_JUCE_DIR ?? "../.deps/juce-9.0.4");
  const candidates = [resolve(root, "usr/share/juce/modules", INTEROP), resolve(root, "modules", INTEROP)];
  const found = candidates.find((p) => existsSync(p));
  if (!found) {
    throw new Error(
      `JUCE's web-view frontend library was not found under ${root}. ` +
        "Run scripts/setup.sh, or set KESTRINE_JUCE_DIR to the folder that holds JUCE's modules.",
    );
  }
  // The source map is not carried in the program; drop the pointer to it.
  return readFileSync(found, "utf8").replace(/^\/\/# sourceMappingURL=.*$/m, "");
}

/** Ships JUCE's library beside the bundle as assets/index2.js, loaded only when the backend exists. */
function juceLibraryAsset(): Plugin {
  return {
    name: "kestrine-juce-library",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "assets/index2.js", source: juceFrontendLibrary() });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if (!req.url?.endsWith("/index2.js")) return next();
        res.setHeader("content-type", "text/javascript");
        res.end(juceFrontendLibrary());
      });
    },
  };
}

// The program serves the built files from memory under fixed names, so the bundle
// must not carry content hashes.
export default defineConfig({
  base: "./",
  plugins: [react(), juceLibraryAsset()],
  build: {
    outDir: process.env.KESTRINE_UI_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    // Only a fail-safe: the tests wait for conditions, and a loaded machine may take a while.
    testTimeout: 30000,
  },
});
