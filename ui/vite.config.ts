import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The program serves the built files from memory under fixed names, so the bundle
// must not carry content hashes.
export default defineConfig({
  base: "./",
  plugins: [react()],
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
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
