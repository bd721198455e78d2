import { describe, expect, it } from "vitest";
import { traceWidth } from "./traceWidth";

describe("trace width", () => {
  it.each([
    [1.1, 1, 1],
    [1.2, 1, 1],
    [1, 1, 1],
    [0.5, 1, 0.5],
    [1.4, 1, 1.4],
    [1.1, 2, 2.2],
    [1.2, 1.5, 1.8],
  ])("%f px at ratio %f is %f device px", (css, dpr, device) => {
    expect(traceWidth(css, dpr)).toBeCloseTo(device, 9);
  });
});
