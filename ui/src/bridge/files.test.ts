import { beforeEach, describe, expect, it, vi } from "vitest";

const replies: unknown[] = [];
const sent: unknown[] = [];
let backend = true;

vi.mock("./backend", () => ({
  get hasBackend() {
    return backend;
  },
  get juceLibrary() {
    return Promise.resolve(
      backend
        ? {
            getNativeFunction: (name: string) => (arg: unknown) => {
              sent.push({ name, arg });
              const reply = replies.shift();
              return typeof reply === "function" ? Promise.resolve().then(() => reply()) : Promise.resolve(reply);
            },
          }
        : null,
    );
  },
}));

const { files, UNREACHABLE_ERROR } = await import("./files");

beforeEach(() => {
  replies.length = 0;
  sent.length = 0;
  backend = true;
});

describe("files API", () => {
  it("sends each member's request and reads its reply", async () => {
    replies.push({ ok: true, files: ["a.json", 3, "b.json"] }, { ok: true, text: "{}" }, { ok: true, text: null }, { ok: true }, { ok: true });
    expect(await files.list("live")).toEqual(["a.json", "b.json"]);
    expect(await files.read("snapshots", "Verse.json")).toBe("{}");
    expect(await files.read("snapshots", "none.json")).toBeNull();
    await files.write("requests", "r1.json", '{"seconds": 4}');
    await files.remove("requests", "r1.done.json");
    expect(sent).toEqual([
      { name: "kestrineFiles", arg: { action: "list", folder: "live" } },
      { name: "kestrineFiles", arg: { action: "read", folder: "snapshots", file: "Verse.json" } },
      { name: "kestrineFiles", arg: { action: "read", folder: "snapshots", file: "none.json" } },
      { name: "kestrineFiles", arg: { action: "write", folder: "requests", file: "r1.json", text: '{"seconds": 4}' } },
      { name: "kestrineFiles", arg: { action: "remove", folder: "requests", file: "r1.done.json" } },
    ]);
  });

  it("reads no reply as an empty one: list gives [], read null", async () => {
    replies.push(undefined, undefined);
    expect(await files.list("live")).toEqual([]);
    expect(await files.read("live", "a.json")).toBeNull();
  });

  it("gives [] and null without the plug-in", async () => {
    backend = false;
    expect(await files.list("live")).toEqual([]);
    expect(await files.read("live", "a.json")).toBeNull();
    expect(sent).toEqual([]);
  });

  it.each([
    ["a failure with its text", { ok: false, error: "Not a Kestrine file name" }, "Not a Kestrine file name"],
    ["a failure with more keys", { ok: false, error: "Could not write a.json", files: [] }, "Could not write a.json"],
    ["a failure without a text", { ok: false }, UNREACHABLE_ERROR],
    ["a reply that is not an object", "text", UNREACHABLE_ERROR],
    ["a rejected call", () => Promise.reject(new Error("gone")), "gone"],
  ])("throws on %s, never passing it off as an empty folder", async (_name, reply, error) => {
    replies.push(reply);
    await expect(files.list("live")).rejects.toThrow(error);
  });
});
