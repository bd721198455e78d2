// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeAssistantSettings } from "../../bridge/assistantSettings";
import { AssistantSetup, REFRESH_DELAY_MS, refreshBlockedWhy } from "./AssistantSetup";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the models' Refresh", () => {
  it.each([
    ["", "Add a key first: Refresh lists the models that key can use."],
    ["   ", "Add a key first: Refresh lists the models that key can use."],
    ["s", "This key has 1 character, fewer than any whole key (at least 20). Paste all of it, then Refresh lists its models."],
    ["sk-ant-é中🎹", "This key has 11 characters, fewer than any whole key (at least 20). Paste all of it, then Refresh lists its models."],
    ["sk-ant-0123456789abc", ""],
  ])("for the key %j says %j", (key, why) => {
    expect(refreshBlockedWhy(key)).toBe(why);
  });

  it("a key typed part way greys Refresh and says why, on the button and under it", () => {
    vi.useFakeTimers();
    const { container } = render(<AssistantSetup settings={normalizeAssistantSettings({ provider: "anthropic" })} onSettings={() => {}} />);
    const input = container.querySelector(".asetup__key input") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "sk-ant-12" } });
    act(() => void vi.advanceTimersByTime(REFRESH_DELAY_MS));
    const refresh = container.querySelector(".asetup__refresh") as HTMLButtonElement;
    const why = "This key has 9 characters, fewer than any whole key (at least 20). Paste all of it, then Refresh lists its models.";
    expect(refresh.disabled).toBe(true);
    expect(refresh.title).toBe(why);
    expect(container.querySelector(".asetup__note")?.textContent).toBe(why);
  });
});
