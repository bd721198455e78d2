// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dropdown } from "./Dropdown";
import { SegmentedControl } from "./SegmentedControl";
import { Toggle } from "./Toggle";

afterEach(cleanup);

function Seg({ start = 0 }: { start?: number }) {
  const [index, setIndex] = useState(start);
  return <SegmentedControl label="Beat" options={["1", "2", "3", "4"]} index={index} onChange={setIndex} />;
}

describe("SegmentedControl", () => {
  it("is a radio group whose chosen button alone is in the tab order", () => {
    render(<Seg start={2} />);
    const radios = screen.getAllByRole("radio");
    expect(screen.getByRole("radiogroup", { name: "Beat" })).toBeTruthy();
    expect(radios.map((r) => r.getAttribute("aria-checked"))).toEqual(["false", "false", "true", "false"]);
    expect(radios.map((r) => r.tabIndex)).toEqual([-1, -1, 0, -1]);
  });

  it("puts the first button in the tab order when none is chosen", () => {
    render(<SegmentedControl label="Beat" options={["1", "2"]} index={-1} onChange={() => {}} />);
    expect(screen.getAllByRole("radio").map((r) => r.tabIndex)).toEqual([0, -1]);
  });

  it.each([
    ["ArrowRight", 2, "4"],
    ["ArrowDown", 2, "4"],
    ["ArrowRight", 3, "1"], // wraps
    ["ArrowLeft", 2, "2"],
    ["ArrowUp", 0, "4"], // wraps
    ["Home", 2, "1"],
    ["End", 0, "4"],
  ])("%s from index %d chooses and focuses %s", (key, start, label) => {
    render(<Seg start={start} />);
    fireEvent.keyDown(screen.getAllByRole("radio")[start], { key });
    const chosen = screen.getByRole("radio", { checked: true });
    expect(chosen.textContent).toBe(label);
    expect(document.activeElement).toBe(chosen);
  });
});

describe("Toggle", () => {
  it("reports the opposite value and shows its state", () => {
    const onChange = vi.fn();
    render(
      <Toggle on={true} warn onChange={onChange} title="Hold freezes the displays">
        Held
      </Toggle>,
    );
    const button = screen.getByRole("button", { name: "Held" });
    expect(button.getAttribute("aria-pressed")).toBe("true");
    expect(button.className).toBe("toggle toggle--on toggle--warn");
    fireEvent.click(button);
    expect(onChange).toHaveBeenCalledWith(false);
  });
});

const OPTIONS = [
  { value: "20ms", label: "20ms" },
  { value: "100ms", label: "100ms" },
  { value: "1 bar", label: "1 bar", hint: "from the beat" },
];

function Drop({ onChange = () => {} }: { onChange?: (v: string) => void }) {
  const [value, setValue] = useState("100ms");
  return (
    <>
      <Dropdown
        label="Time"
        prefix="Time"
        value={value}
        options={OPTIONS}
        onChange={(v) => {
          setValue(v);
          onChange(v);
        }}
      />
      <button type="button">outside</button>
    </>
  );
}

describe("Dropdown", () => {
  const button = () => screen.getByRole("button", { name: "Time" });

  it("shows the prefix and the chosen label, and the first option's label when none matches", () => {
    render(<Drop />);
    expect(button().textContent).toBe("Time100ms▾");
    cleanup();
    render(<Dropdown label="Time" value="nope" options={OPTIONS} onChange={() => {}} />);
    expect(button().textContent).toBe("20ms▾");
  });

  it("opens with ArrowDown on the chosen option, moves within bounds and chooses with Enter", () => {
    const onChange = vi.fn();
    render(<Drop onChange={onChange} />);
    fireEvent.keyDown(button(), { key: "ArrowDown" });
    const list = screen.getByRole("listbox", { name: "Time" });
    expect(document.activeElement).toBe(list);
    const active = () => document.getElementById(list.getAttribute("aria-activedescendant")!)!.textContent;
    expect(active()).toBe("100ms");
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(active()).toBe("1 barfrom the beat");
    fireEvent.keyDown(list, { key: "Home" });
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(active()).toBe("20ms");
    fireEvent.keyDown(list, { key: "End" });
    fireEvent.keyDown(list, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("1 bar");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(button());
  });

  it("closes on Escape (focus back), on Tab and on a press outside, choosing nothing", () => {
    const onChange = vi.fn();
    render(<Drop onChange={onChange} />);
    fireEvent.keyDown(button(), { key: "ArrowUp" });
    fireEvent.keyDown(screen.getByRole("listbox"), { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(button());

    fireEvent.click(button());
    fireEvent.keyDown(screen.getByRole("listbox"), { key: "Tab" });
    expect(screen.queryByRole("listbox")).toBeNull();

    fireEvent.click(button());
    act(() => {
      screen.getByText("outside").dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });

  it("makes the pointed option active and chooses it on click", () => {
    const onChange = vi.fn();
    render(<Drop onChange={onChange} />);
    fireEvent.click(button());
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "true", "false"]);
    fireEvent.pointerEnter(options[0]);
    expect(options[0].className).toContain("dropdown__option--active");
    fireEvent.click(options[0]);
    expect(onChange).toHaveBeenCalledWith("20ms");
  });
});
