import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { ChangeRecord } from "../../assistant/types";
import { ChatContextPanel } from "./ChatContextPanel";
import { WriteCard } from "./WriteCard";

const text = (html: string) => html.replace(/<[^>]+>/g, "|").replace(/\|+/g, "|").replace(/&#x27;/g, "'");

const fader: ChangeRecord = {
  id: "m-x-1",
  place: "Vocal",
  tool: "mixer",
  ok: true,
  changes: [
    { label: "Volume", from: "-3.0 dB", to: "-4.0 dB" },
    { label: "Pan", from: "C", to: "C" },
  ],
};
const added: ChangeRecord = { id: "m-x-2", place: "Pads · EQ Eight", tool: "eq", ok: true, loaded: { name: "EQ Eight" }, changes: [{ label: "2 Gain", from: "", to: "-2.5 dB" }] };
const failed: ChangeRecord = { id: "m-x-3", place: "Bass", tool: "mixer", ok: false, changes: [], error: "Kestrine is not connected to Live (Settings → Live)." };

describe("change cards", () => {
  it.each([
    ["a fader move, the unchanged pan left out", fader, "|Vocal|1 change|Changed|Volume| |-3.0 dB → |-4.0 dB|", "Put these values back as they were"],
    ["an added device, moves without a from", added, "|Pads · EQ Eight|A new EQ Eight, in front of Kestrine|Added|2 Gain| |-2.5 dB|", "Remove the EQ Eight this added"],
    ["a write that did not go in, with its error and no Undo", failed, "|Bass|0 changes|Didn't go in|Kestrine is not connected to Live (Settings → Live).|", null],
  ])("%s", (_what, record, shown, undoTip) => {
    const html = renderToStaticMarkup(<WriteCard m={record} onChange={() => {}} />);
    expect(text(html)).toContain(shown);
    if (undoTip) expect(html).toContain(`title="${undoTip}"`);
    else expect(html).not.toContain(">Undo<");
  });

  it("the side panel lists the standing changes", () => {
    const html = renderToStaticMarkup(<ChatContextPanel listening={[]} live="Not connected" changed={[fader, added]} who={{ ready: false, text: "Needs an Anthropic API key" }} />);
    expect(text(html)).toContain("|Vocal| |Volume -4.0 dB|");
    expect(text(html)).toContain("|Pads · EQ Eight| |EQ Eight added|");
    expect(text(html)).toContain("No Kestrine is publishing.");
  });
});
