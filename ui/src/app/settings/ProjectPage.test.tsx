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
    writeProjectFile: (scope: string, _file: string, text: string) =>
      new Promise<boolean>((resolve) => {
        const folder = location?.folder;
        pendingWrites.push(() => {
          files.set(`${scope}:${folder}`, text);
          resolve(true);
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
});
