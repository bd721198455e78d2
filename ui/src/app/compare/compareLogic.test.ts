import { describe, expect, it } from "vitest";
import { normaliseSnapshotState, type Peer } from "../../bridge/frames";
import { snapshotColour } from "../../kit/colours";
import { renameOutcome } from "./naming";
import { captureRequest, deleteWhy, renameWhy, choiceLabel, confirmedChoice, hasDefaultName, isMixBus, parseChoice, renameAllowed, renameTook, shownReference, statusPill } from "../../kit/compareLogic";

describe("capture arguments", () => {
  it.each([
    ["Live off: ten seconds whatever is chosen", "Verse", "bars", false, "5", "9", { name: "Verse", seconds: 10 }],
    ["ten seconds", " Verse ", "seconds", true, "", "", { name: "Verse", seconds: 10 }],
    ["Live's loop", "Loop A", "loop", true, "", "", { name: "Loop A", loop: true }],
    ["bars 0 and empty read 1 to 1", "Chorus", "bars", true, "0", "", { name: "Chorus", fromBar: 1, toBar: 1 }],
    ["a range ending before its start ends at its start", "Chorus", "bars", true, "5", "3", { name: "Chorus", fromBar: 5, toBar: 5 }],
    ["a range", "Chorus", "bars", true, "9", "16", { name: "Chorus", fromBar: 9, toBar: 16 }],
    ["an empty name sends nothing", "   ", "seconds", true, "", "", null],
  ] as const)("%s", (_what, name, mode, live, from, to, expected) => {
    expect(captureRequest(name, mode, live, from, to)).toEqual(expected);
  });
});

describe("mix bus", () => {
  it.each([
    [" Mix Bus ", "", true],
    ["Mixbus 2", "", false],
    ["mixbus", "", true],
    ["2-track", "", true],
    ["Main", "", true],
    ["master", "Main", false],
    ["main", "Main", true],
    ["", "", false],
  ])("%j with master %j: %s", (name, master, bus) => {
    expect(isMixBus(name, master)).toBe(bus);
  });

  it.each([
    ["Kestrine", true],
    ["Kestrine 3", true],
    ["Kestrine Bass", false],
    ["Bass", false],
  ])("%s has the default name: %s", (name, yes) => {
    expect(hasDefaultName(name)).toBe(yes);
  });
});

describe("references", () => {
  const peers: Peer[] = [{ id: 2, name: "Bass", colour: "#112233" }];
  it("reads choices and labels them", () => {
    expect(parseChoice("")).toEqual({ kind: "sidechain" });
    expect(parseChoice("peer:Bass")).toEqual({ kind: "peer", name: "Bass" });
    expect(parseChoice("snap:Ref: A")).toEqual({ kind: "snapshot", name: "Ref: A" });
    expect([choiceLabel(""), choiceLabel("peer:Bass"), choiceLabel("snap:Ref")]).toEqual(["Sidechain", "Bass", "◎ Ref"]);
    expect([confirmedChoice("Bass", "Ref"), confirmedChoice("Bass", ""), confirmedChoice("", "")]).toEqual(["snap:Ref", "peer:Bass", ""]);
  });

  it("shows a pending choice at once, else what the native side reports", () => {
    expect(shownReference("snap:New", "Bass", "", "", "")).toEqual({ peer: null, snapshot: "New" });
    expect(shownReference(null, "", "Keys", "Old", "")).toEqual({ peer: "Keys", snapshot: "Old" });
  });

  it.each([
    ["a snapshot in use", "snapshot", "", "Ref", { peer: null, snapshot: "Ref" }, "◎ Ref", "on"],
    ["a peer in use", "peer", "Bass", "", { peer: "Bass", snapshot: null }, "↔ Bass", "on"],
    ["the side-chain", "sidechain", "", "", { peer: null, snapshot: null }, "Sidechain", "on"],
    ["a snapshot not on disk", "none", "", "", { peer: null, snapshot: "Gone" }, "◎ Gone?", "waiting"],
    ["a peer that is silent", "none", "", "", { peer: "Bass", snapshot: null }, "Bass silent", "waiting"],
    ["a peer that is not there", "none", "", "", { peer: "Keys", snapshot: null }, "Keys?", "waiting"],
    ["nothing", "none", "", "", { peer: null, snapshot: null }, "No ref", "off"],
  ] as const)("pill for %s", (_what, source, refPeer, refSnapshot, shown, text, state) => {
    const pill = statusPill(source, refPeer, refSnapshot, shown, peers, 0);
    expect([pill.text, pill.state]).toEqual([text, state]);
    expect(pill.swatch).toBe(shown.peer === "Bass" ? "#112233" : null);
  });

  it("takes seven snapshot colours by list position", () => {
    const names = ["a", "b", "c", "d", "e", "f", "g", "h"];
    expect(names.map((n) => snapshotColour(names, n))).toEqual(["#f2d24f", "#9be7ff", "#b98cff", "#8ce99a", "#ffb3c1", "#ffd166", "#c9a54a", "#f2d24f"]);
    expect(snapshotColour(names, "missing")).toBe("#f2d24f");
  });

  it("renames only onto a free name, and counts a rename only when the reply lists it", () => {
    const state = normaliseSnapshotState({ list: [{ name: "A" }, { name: "B" }] });
    expect([renameAllowed(state.list, "A", "B"), renameAllowed(state.list, "A", " "), renameAllowed(state.list, "A", "A"), renameAllowed(state.list, "A", " C ")]).toEqual([false, false, false, true]);
    expect(renameTook(normaliseSnapshotState({ list: [{ name: "C" }, { name: "B" }] }), "C")).toBe(true);
    expect(renameTook(state, "C")).toBe(false);
    expect(renameTook(null, "C")).toBe(false);
  });
});

describe("what a refused change says", () => {
  const peers = (self: string) => ({ self: { id: 1, name: self, colour: "#fff" }, peers: [], refPeer: "" });
  it.each([
    ["the name lands", "Bass 🎸", peers("Bass 🎸"), null, { landed: true, name: "Bass 🎸", why: "" }],
    ["no answer", "Basse électrique", null, null, { landed: false, name: "Kestrine 1", why: 'The name stays "Kestrine 1". The plug-in did not answer.' }],
    [
      "a function this version lacks",
      "ベース",
      null,
      "This function is not available in this version of Kestrine.",
      { landed: false, name: "Kestrine 1", why: 'The name stays "Kestrine 1". This function is not available in this version of Kestrine.' },
    ],
    ["the name made unique", "باس", peers("باس 2"), null, { landed: false, name: "باس 2", why: 'Another instance is called "باس", so this one is "باس 2".' }],
    ["the name not taken", "Bass", peers("Kestrine 1"), null, { landed: false, name: "Kestrine 1", why: 'The name stays "Kestrine 1": Kestrine did not take "Bass".' }],
  ])("renaming the instance: %s", (_name, wanted, state, error, want) => {
    expect(renameOutcome(wanted, "Kestrine 1", state, error)).toEqual(want);
  });

  const list = (...names: string[]) => normaliseSnapshotState({ list: names.map((name) => ({ name })) });
  it.each([
    ["renamed", list("Refrain 副歌"), ""],
    ["still under the old name", list("Verse"), 'The snapshot keeps the name "Verse": Kestrine could not rename it to "Refrain 副歌".'],
    ["no answer", null, 'The snapshot keeps the name "Verse". The plug-in did not answer.'],
  ])("renaming a snapshot: %s", (_name, reply, why) => {
    expect(renameWhy(reply, "Verse", "Refrain 副歌")).toBe(why);
  });

  it.each([
    ["deleted", list("Chorus"), ""],
    ["still listed", list("Verse ✨", "Chorus"), '"Verse ✨" is still stored: Kestrine could not delete it.'],
    ["no answer", null, '"Verse ✨" is still stored. The plug-in did not answer.'],
  ])("deleting a snapshot: %s", (_name, reply, why) => {
    expect(deleteWhy(reply, "Verse ✨")).toBe(why);
  });

  // A bare error from the editor is its refusal, said as it is, never as silence.
  it.each([
    ["delete", "The snapshots folder is read-only", '"Verse ✨" is still stored. The snapshots folder is read-only.'],
    ["delete", "Ce dossier est verrouillé.", '"Verse ✨" is still stored. Ce dossier est verrouillé.'],
    ["delete", "  ", '"Verse ✨" is still stored. The plug-in did not answer.'],
    ["rename", "A snapshot called «Refrain 副歌» exists!", 'The snapshot keeps the name "Verse ✨". A snapshot called «Refrain 副歌» exists!'],
    ["rename", null, 'The snapshot keeps the name "Verse ✨". The plug-in did not answer.'],
  ])("a refused snapshot %s with the error %j", (what, error, why) => {
    expect(what === "delete" ? deleteWhy(null, "Verse ✨", error) : renameWhy(null, "Verse ✨", "Refrain 副歌", error)).toBe(why);
  });
});
