import { afterEach, describe, expect, it, vi } from "vitest";

// Each fresh import of the module stands for one page load.
async function pageLoad() {
  vi.resetModules();
  return import("./ids");
}

afterEach(() => vi.unstubAllGlobals());

describe("step ids", () => {
  it.each([
    ["with randomUUID", () => {}],
    ["without randomUUID (not a secure context)", () => vi.stubGlobal("crypto", { getRandomValues: globalThis.crypto.getRandomValues.bind(globalThis.crypto) })],
    ["without any crypto", () => vi.stubGlobal("crypto", undefined)],
  ])("%s: a reloaded page never hands out an id of an earlier load", async (_what, setUp) => {
    setUp();
    const first = await pageLoad();
    const before = [first.nextStepId(), first.nextStepId()];
    const second = await pageLoad();
    const after = [second.nextStepId(), second.nextStepId()];
    expect(new Set([...before, ...after]).size).toBe(4);
    expect(after[0]).toMatch(/^call-[0-9a-z]+-1$/);
  });
});
