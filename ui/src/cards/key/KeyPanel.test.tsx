// @vitest-environment jsdom
import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { normaliseKey } from "../../bridge/frames";
import { KeyPanel } from "./KeyPanel";

afterEach(cleanup);

// Energy on Bb, D and F: the result's chroma. The live chroma leans on E.
const result = [0, 0, 0.1, 0, 0, 0.3, 0, 0, 0, 0, 0.6, 0];
const live = [0, 0, 0, 0, 0.8, 0, 0, 0, 0, 0, 0, 0.2];
const state = (over: object) =>
  normaliseKey({ capturing: false, progress: 0, valid: true, index: 10, runnerUp: 19, correlation: 0.861, margin: 0.03, chroma: result, ...over });
const columns = () => within(screen.getByRole("list", { name: "Pitch classes heard" })).getAllByRole("listitem");
const bars = () => columns().map((el) => el.querySelector(".key-note__value")!.textContent);
const notes = () => columns().map((el) => el.querySelector(".key-note__name")!.textContent);

describe("KeyPanel", () => {
  it("a finished capture shows the key, its scale spelled with flats and the capture's chroma", () => {
    render(<KeyPanel liveChroma={live} keyState={state({})} seconds={10} />);
    expect(screen.getByText("Bb major").tagName).toBe("STRONG");
    expect(screen.getByText("uncertain · relative G minor (6A) · runner-up G minor · r=0.86")).toBeTruthy();
    expect(screen.getByText("Close call: could be G minor")).toBeTruthy();
    expect(screen.getByText("Bb major: Bb · C · D · Eb · F · G · A")).toBeTruthy();
    expect(bars()).toEqual(["0", "0", "17", "0", "0", "50", "0", "0", "0", "0", "100", "0"]);
    expect(notes()[10]).toBe("Bb");
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe("Camelot wheel: 6B, mixes with 5B, 7B, 6A");
    const mixes = screen.getByText("Mixes with").parentElement!.textContent;
    expect(mixes).toBe("Mixes with5B Eb major7B F major6A G minor");
  });

  it.each([
    ["still capturing", { capturing: true, progress: 0.4 }, "Listening to the track…"],
    ["not valid", { valid: false }, "Play the part and press Detect key: it listens for 20 seconds and names the key."],
  ])("%s: the waiting text and the live chroma", (_, over, text) => {
    render(<KeyPanel liveChroma={live} keyState={state(over)} seconds={20} />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(bars()).toEqual(["0", "0", "0", "0", "100", "0", "0", "0", "0", "0", "0", "25"]);
    expect(notes()).toEqual(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]);
    expect(screen.queryByText("Mixes with")).toBeNull();
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe("Camelot wheel");
  });

  it("marks the tonic, the scale and the notes outside it, and lights the key on the wheel", () => {
    const { container } = render(<KeyPanel liveChroma={live} keyState={state({ index: 6, margin: 0.2 })} seconds={10} />);
    const marks = columns().map((el) => el.className.replace("key-note", "").trim());
    expect(marks[6]).toBe("key-note--tonic");
    expect(marks.filter((m) => m === "key-note--scale")).toHaveLength(6);
    expect(marks[0]).toBe("key-note--outside");
    expect(screen.getByText("Clear")).toBeTruthy();
    expect(screen.getByText("F# major: F# · G# · A# · B · C# · D# · F")).toBeTruthy();
    const lit = (state: string) => [...container.querySelectorAll(`.wheel__seg--${state}`)].map((g) => g.getAttribute("data-code"));
    expect(lit("on")).toEqual(["2B"]);
    expect(lit("near").sort()).toEqual(["1B", "2A", "3B"]);
  });

  it.each([
    [-0.004, "0.00"],
    [-0.0049, "0.00"],
    [0, "0.00"],
    [-0.005, "-0.01"],
    [0.861, "0.86"],
  ])("a match of r = %s reads %s, never minus zero", (correlation, text) => {
    render(<KeyPanel liveChroma={live} keyState={state({ correlation })} seconds={10} />);
    expect(screen.getByText(`r = ${text}`)).toBeTruthy();
    expect(screen.getByText(`uncertain · relative G minor (6A) · runner-up G minor · r=${text}`)).toBeTruthy();
  });
});
