// @vitest-environment jsdom
import { act, fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SetLocation } from "../../bridge/project";

// The set's location and its notes files, held here; writes wait until the test lets them go.
let location: SetLocation | null = null;
const listeners = new Set<() => void>();
const files = new Map<string, string>();
const pendingWrites: (() => void)[] = [];

vi.mock("../../bridge/project", async () => {
  const { useSyncExternalStore } = await import("react");
  return {
    useSetLocation: () => ({
      location: useSyncExternalStore(
        (l: () => void) => (listeners.add(l), () => listeners.delete(l)),
        () => location,
      ),
      refresh: () => {},
      choose: () => {},
    }),
    openProjectFolder: () => {},
    readProjectFileChecked: (scope: string) => Promise.resolve({ ok: true, text: files.get(`${scope}:${location?.folder}`) ?? "" }),
    // As the native side does: the folder is the one current when the write arrives, and a write
    // naming another set than the current one is refused.
    writeProjectFileChecked: (scope: string, _file: string, text: string, set?: string) =>
      new Promise((resolve) => {
        pendingWrites.push(() => {
          if (scope === "project" && set !== undefined && set !== location?.als) {
            resolve({ ok: false, error: "Not written: Kestrine now works on another set." });
            return;
          }
          files.set(`${scope}:${location?.folder}`, text);
          resolve({ ok: true });
        });
      }),
  };
});

const { ProjectPage } = await import("./ProjectPage");

const at = (folder: string): SetLocation => ({ name: folder, project: "", als: `${folder}/Set.als`, folder, how: "remembered", unsaved: false });
const moveTo = (next: SetLocation) => {
  location = next;
  for (const l of [...listeners]) l();
};
const settle = () => act(async () => {});

describe("project notes", () => {
  it("Save works again after the set's folder changes during a save", async () => {
    location = at("/Music/Nuit blanche");
    files.set("project:/Music/Nuit blanche", "");
    files.set("project:/Music/夜の歌 🎵", "Chorus needs air.");
    const { container } = render(<ProjectPage />);
    await settle();
    // Role queries are slow in this document; the project editor's own elements are found directly.
    const editor = container.querySelector(".notes--project textarea") as HTMLTextAreaElement;
    const save = () => container.querySelector(".notes--project .notes__foot button") as HTMLButtonElement;
    expect(save().textContent).toBe("Save");

    fireEvent.change(editor, { target: { value: "Kick sits under the bass — שלום" } });
    fireEvent.click(save());
    await settle();
    expect(save().disabled).toBe(true); // saving

    act(() => moveTo(at("/Music/夜の歌 🎵")));
    await settle();
    expect(editor.value).toBe("Chorus needs air.");
    act(() => pendingWrites.shift()!());
    await settle();

    fireEvent.change(editor, { target: { value: "Chorus needs air. Less reverb on the lead." } });
    expect(save().disabled).toBe(false);
    fireEvent.click(save());
    await settle();
    act(() => pendingWrites.shift()!());
    await settle();
    expect(files.get("project:/Music/夜の歌 🎵")).toBe("Chorus needs air. Less reverb on the lead.");
    expect(container.querySelector(".notes--project .notes__line")?.textContent).toBe("Saved.");
  });

  it("a save still on its way when another set is found leaves that set's notes alone", async () => {
    location = at("/Music/Café שלום");
    files.set("project:/Music/Café שלום", "Old notes.");
    files.set("project:/Music/夜の歌 🎵", "Chorus needs air.");
    const { container } = render(<ProjectPage />);
    await settle();
    const editor = container.querySelector(".notes--project textarea") as HTMLTextAreaElement;
    fireEvent.change(editor, { target: { value: "Kick under the bass 🎧" } });
    fireEvent.click(container.querySelector(".notes--project .notes__foot button") as HTMLButtonElement);
    await settle();

    // Find again finds the other set before the write reaches the native side.
    act(() => moveTo(at("/Music/夜の歌 🎵")));
    await settle();
    act(() => pendingWrites.shift()!());
    await settle();
    expect(files.get("project:/Music/夜の歌 🎵")).toBe("Chorus needs air.");
    expect(files.get("project:/Music/Café שלום")).toBe("Old notes.");
    expect(editor.value).toBe("Chorus needs air.");
  });

  it.each([
    ["no location yet", null, ".notes--project", "No set is known yet, so these notes have nowhere to be kept. Find again or choose the set above, then write here."],
    ["a set never saved", { ...at(""), name: "Sans titre", als: "", unsaved: true }, ".notes--project", "No set is known yet, so these notes have nowhere to be kept. Find again or choose the set above, then write here."],
    ["no location yet, every project's notes", null, ".notes--global", "Waiting for the plug-in to say where these notes are kept; they can be written once it has."],
  ])("with %s the notes field is read-only and says why", async (_what, where, editorClass, why) => {
    location = where;
    const { container } = render(<ProjectPage />);
    await settle();
    const editor = container.querySelector(`${editorClass} textarea`) as HTMLTextAreaElement;
    expect(editor.readOnly).toBe(true);
    expect(editor.disabled).toBe(true);
    expect(editor.placeholder).toBe(why);
    expect(container.querySelector(`${editorClass} .notes__line`)?.textContent).toBe(why);
  });
});
