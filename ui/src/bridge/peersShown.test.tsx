// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { encodeFloats } from "./base64";
import { handleSpectrumPayload } from "./events";
import { normalisePeersState } from "./frames";
import { peersStateStore, usePeersShown } from "./stores";

const avg = encodeFloats([-40, -41, -42, -43]);
const peer = (id: number, name: string) => ({ id, name, colour: "#112233" });

describe("the peers the page shows", () => {
  it("take the start-up answer only until a frame carries the peer list", () => {
    act(() => peersStateStore.update(normalisePeersState({ self: peer(1, "Kick"), peers: [peer(2, "Bass")], refPeer: "" })));
    const { result } = renderHook(() => usePeersShown());
    const names = () => result.current.map((p) => p.name);
    const steps: [string, Record<string, unknown> | null, string[]][] = [
      ["before any frame, the editor's answer", null, ["Bass"]],
      ["a frame without the list", {}, ["Bass"]],
      ["a frame that carries two peers", { peers: { peers: [peer(2, "Bass"), peer(3, "Ключ 🎹")], refPeer: "" } }, ["Bass", "Ключ 🎹"]],
      ["the last peers leave", { peers: { peers: [], refPeer: "" } }, []],
      ["a later frame without the list keeps the frames' word", {}, []],
    ];
    for (const [step, extra, want] of steps) {
      if (extra) act(() => handleSpectrumPayload({ avg, ...extra }));
      expect(names(), step).toEqual(want);
    }
  });
});
