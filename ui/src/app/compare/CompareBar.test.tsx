// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { Profiler } from "react";
import { describe, expect, it } from "vitest";
import { normaliseMeters } from "../../bridge/frames";
import { metersStore } from "../../bridge/stores";
import { CompareBar } from "./CompareBar";

describe("compare bar", () => {
  it("does not render again for meters frames that change nothing it shows", () => {
    let renders = 0;
    render(
      <Profiler id="compare" onRender={() => renders++}>
        <CompareBar liveConnected={false} />
      </Profiler>,
    );
    const before = renders;
    act(() => {
      for (let i = 0; i < 30; i++) metersStore.set(normaliseMeters({ rmsL: i / 30, lufsM: -20 + i, hostMs: i / 10 }));
    });
    expect(renders).toBe(before);
    act(() => metersStore.set(normaliseMeters({ refSource: "sidechain", refActive: true })));
    expect(renders).toBeGreaterThan(before);
  });
});
