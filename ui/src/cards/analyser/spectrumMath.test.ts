import { describe, expect, it } from "vitest";
import {
  autoRangeTarget,
  bandsToBins,
  overlapBins,
  binCurve,
  binLayout,
  layoutCurve,
  compareZones,
  cropCurve,
  curvesReach,
  easeSpan,
  frequencyTicks,
  holdRange,
  RANGE_HOLD_FRAMES,
  levelTicks,
  noteName,
  sweepWidthOctaves,
  wheelZoom,
  xOfFrequency,
} from "./spectrumMath";
import { ScratchFloats } from "../../kit/scratchFloats";

describe("sweep width from Q", () => {
  it.each([
    [2, 0.714],
    [1.414, 1.0],
    [0.3, 3.704],
    [20, 0.0721],
  ])("Q %d is %d octave wide", (q, octaves) => {
    expect(sweepWidthOctaves(q)).toBeCloseTo(octaves, 2);
  });
});

describe("zone comparison", () => {
  // 48 kHz / 960 = 50 Hz per bin: bins 1..400 cover 50 Hz to 20 kHz.
  const binHz = 50;
  const flat = (db: number) => new Float32Array(401).fill(db);
  const withZone = (db: number, lo: number, hi: number, zoneDb: number) => flat(db).map((v, k) => (k * binHz >= lo && k * binHz < hi ? zoneDb : v));

  it("needs two or more references", () => {
    expect(compareZones(flat(0), [flat(-30)], binHz)).toEqual([]);
  });

  it("names zones above the corridor's top and below its floor", () => {
    const main = withZone(-20, 60, 250, -10).map((v, k) => (k * binHz >= 6000 ? -40 : v));
    const verdicts = compareZones(main, [flat(-20), flat(-22)], binHz);
    expect(verdicts.map((v) => v.text)).toEqual(["Bass +10.0 dB over", "Air -18.0 dB under"]);
  });

  it("says nothing inside the corridor or within 1 dB of it", () => {
    expect(compareZones(flat(-20.9), [flat(-20), flat(-24)], binHz)).toEqual([]);
    expect(compareZones(flat(-19.1), [flat(-20), flat(-24)], binHz)).toEqual([]);
  });

  it("skips zones without bins and zones with no main power", () => {
    const main = flat(-20);
    const verdicts = compareZones(main, [flat(-40), flat(-45)], 1000); // no bin in Sub, Bass, Low-mid
    expect(verdicts.map((v) => v.zone)).toEqual(["Mid", "Presence", "Air"]);
    expect(compareZones(flat(-Infinity), [flat(-40), flat(-45)], binHz)).toEqual([]);
  });
});

describe("auto range", () => {
  it("targets a top above the loudest bin and a floor at most 110 dB under it", () => {
    const avg = [0, -10, -50, -130];
    expect(autoRangeTarget(avg, null)).toEqual({ top: 0, bottom: -114 });
    expect(autoRangeTarget([0, -50, -60], [0, -37, -80])).toEqual({ top: -30, bottom: -60 });
    expect(autoRangeTarget([0, -80, -140], null)).toEqual({ top: -30, bottom: -140 });
  });

  const span = (top: number, bottom: number) => ({ top, bottom });
  const heldAfter = (wanted: { top: number; bottom: number }[]) => wanted.reduce<ReturnType<typeof holdRange> | null>((h, w) => holdRange(h, w), null)!.target;
  const times = (n: number, w: { top: number; bottom: number }) => Array.from({ length: n }, () => w);
  const N = RANGE_HOLD_FRAMES;

  it.each([
    ["moves out at once at either end", [span(-18, -102), span(-12, -132)], span(-12, -132)],
    ["holds when the quietest bin jumps back and forth", [span(-18, -132), ...times(N - 1, span(-18, -102)), span(-18, -132), ...times(N - 1, span(-18, -102))], span(-18, -132)],
    ["moves in after asking for as many frames in a row", [span(-18, -132), ...times(N, span(-18, -102))], span(-18, -102)],
    ["moves in no further than the least it asked for meanwhile", [span(-12, -132), span(-24, -108), ...times(N - 1, span(-18, -102))], span(-18, -108)],
    ["one end moves in while the other holds", [span(-12, -132), ...times(N, span(-18, -132))], span(-18, -132)],
  ])("the held target %s", (_name, wanted, target) => {
    expect(heldAfter(wanted)).toEqual(target);
  });

  it("eases 15 % of the way per frame from the fixed span", () => {
    let span = { top: 0, bottom: -90 };
    span = easeSpan(span, { top: -30, bottom: -120 });
    expect(span.top).toBeCloseTo(-4.5, 10);
    expect(span.bottom).toBeCloseTo(-94.5, 10);
    for (let i = 0; i < 200; i++) span = easeSpan(span, { top: -30, bottom: -120 });
    expect(span.top).toBeCloseTo(-30, 6);
  });
});

describe("wheel zoom", () => {
  it("zooms in around the pointer and out again within 20 Hz .. 20 kHz", () => {
    const inward = wheelZoom({ low: 20, high: 20000 }, 1000, -1)!;
    expect(inward.low).toBeCloseTo(1000 * Math.pow(0.02, 0.8), 6);
    expect(inward.high).toBeCloseTo(1000 * Math.pow(20, 0.8), 6);
    expect(wheelZoom({ low: 20, high: 20000 }, 1000, 1)).toEqual({ low: 20, high: 20000 });
  });

  it("refuses a span narrower than a factor of 2", () => {
    expect(wheelZoom({ low: 1000, high: 2200 }, 1500, -1)).toBeNull();
    expect(wheelZoom({ low: 1000, high: 2600 }, 1500, -1)).not.toBeNull();
  });

  it("clamps to the Space view's own limits", () => {
    expect(wheelZoom({ low: 30, high: 20000 }, 100, 1, { low: 30, high: 20000 })).toEqual({ low: 30, high: 20000 });
  });
});

describe("axis ticks", () => {
  it("labels semitone ticks by note and octave", () => {
    expect(noteName(32.7)).toBe("C1");
    expect(noteName(261.6)).toBe("C4");
    expect(noteName(440)).toBe("A4");
    expect(frequencyTicks("st", { low: 20, high: 20000 }).map((t) => t.label)).toEqual(["C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"]);
  });

  it("drops ticks outside a zoomed span and thins to about ten", () => {
    expect(frequencyTicks("log", { low: 20, high: 20000 }).map((t) => t.label)).toEqual(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"]);
    expect(frequencyTicks("log", { low: 90, high: 600 }).map((t) => t.f)).toEqual([100, 150, 200, 300, 500]);
    expect(frequencyTicks("lin", { low: 20, high: 20000 }).at(-1)!.label).toBe("20k");
  });

  it("steps levels by 24 dB above a 96 dB span, else 12", () => {
    expect(levelTicks(0, -120)).toEqual([0, -24, -48, -72, -96, -120]);
    expect(levelTicks(0, -60)).toEqual([0, -12, -24, -36, -48, -60]);
  });
});

describe("curves", () => {
  const x = (f: number) => f / 10; // 10 Hz per pixel

  it("fills wide gaps with spline points and merges each pixel column to its highest value", () => {
    const values = [0, -10, -20, -10, -30];
    const { xs, vs } = binCurve(values, 100, { low: 20, high: 20000 }, false, x, 1);
    expect(xs[0]).toBe(10);
    expect(xs.at(-1)).toBe(40);
    expect(xs.length).toBeGreaterThan(4);
    expect(vs[0]).toBe(-10);
    expect(vs.at(-1)).toBe(-30);
    // Dense bins: at most one point per column.
    const dense = binCurve(new Float32Array(1000).map((_, k) => -k), 1, { low: 0, high: 20000 }, true, x, 1);
    expect(dense.xs.length).toBe(new Set(dense.xs.map((v) => Math.floor(v))).size);
    expect(dense.vs[0]).toBe(-1); // the column keeps its highest value
  });

  // Binning worked out point by point, as a display did before it kept its layouts.
  function pointByPoint(values: ArrayLike<number>, binHz: number, span: { low: number; high: number }, lin: boolean, x: (f: number) => number, px: number) {
    const xs: number[] = [];
    const vs: number[] = [];
    let column = NaN;
    const push = (cx: number, v: number) => {
      const c = Math.floor(cx / px);
      if (c === column) {
        if (v > vs[vs.length - 1]) vs[vs.length - 1] = v;
        return;
      }
      column = c;
      xs.push(cx);
      vs.push(v);
    };
    const n = values.length;
    let prevK = -1;
    let prevX = 0;
    for (let k = 1; k < n; k++) {
      const f = k * binHz;
      if (f > span.high) break;
      if (!lin && f < span.low) continue;
      const cx = x(f);
      if (prevK >= 0 && cx - prevX > 2.5 * px) {
        const steps = Math.min(64, Math.ceil((cx - prevX) / (1.5 * px)));
        const [p0, p1, p2, p3] = [values[Math.max(0, prevK - 1)], values[prevK], values[k], values[Math.min(n - 1, k + 1)]];
        for (let s = 1; s < steps; s++) {
          const t = s / steps;
          push(x((prevK + (k - prevK) * t) * binHz), 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t));
        }
      }
      push(cx, values[k]);
      prevK = k;
      prevX = cx;
    }
    return { xs, vs };
  }

  it.each([
    { scale: "log", px: 1, bins: 4096, binHz: 48000 / 8192 },
    { scale: "log", px: 2, bins: 4096, binHz: 48000 / 8192 },
    { scale: "lin", px: 1, bins: 4096, binHz: 48000 / 8192 },
    { scale: "log", px: 1, bins: 512, binHz: 44100 / 1024 },
  ] as const)("a layout kept from frame to frame bins each frame as if worked out for it alone: $scale, $px px, $bins bins", ({ scale, px, bins, binHz }) => {
    const span = scale === "lin" ? { low: 0, high: 20000 } : { low: 20, high: 20000 };
    const x = (f: number) => xOfFrequency(f, scale, span, 40, 1000 * px);
    const layout = binLayout(bins, binHz, span, scale === "lin", x, px);
    let seed = 7;
    const noise = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 60 - 120;
    for (let frame = 0; frame < 3; frame++) {
      const values = Float32Array.from({ length: bins }, noise);
      if (frame === 2) values[5] = NaN;
      const got = layoutCurve(values, layout);
      const want = pointByPoint(values, binHz, span, scale === "lin", x, px);
      expect(got.xs).toEqual(want.xs);
      // The spline's terms may be summed in another order.
      expect(got.vs.map((v, i) => (Number.isNaN(v) ? Number.isNaN(want.vs[i]) : Math.abs(v - want.vs[i]) < 1e-9))).toEqual(want.vs.map(() => true));
    }
  });

  describe("where curves can show, on a plot whose floor is at y 100 (y = −dB)", () => {
    const y = (db: number) => -db;
    const curve = (vs: number[], xs = vs.map((_, i) => i * 10)) => ({ xs, vs });
    it.each([
      ["a curve above the floor everywhere", [curve([-20, -50, -80])], { high: 20, low: 80, x0: 0, x1: 20 }],
      // The lines into and out of the floor show up to the first point under it on either side.
      ["a curve that sinks under the floor and comes back", [curve([-200, -150, -40, -60, -150, -150, -150, -90, -300])], { high: 40, low: 300, x0: 10, x1: 80 }],
      // An empty bin cannot be placed: the line runs on to the next point that can.
      ["a curve broken by empty bins", [curve([-40, -Infinity, -Infinity, -150, -150])], { high: 40, low: 150, x0: 0, x1: 30 }],
      ["two curves, each showing over its own part", [curve([-150, -50, -150]), curve([-150, -150, -150, -150, -70], [0, 10, 20, 30, 40])], { high: 50, low: 150, x0: 0, x1: 40 }],
    ])("%s", (_, curves, reach) => {
      expect(curvesReach(curves, y, 100)).toEqual(reach);
    });
    it.each([
      ["nothing at all", []],
      ["a curve under the floor everywhere", [curve([-120, -300, -140])]],
      ["only empty bins", [curve([-Infinity, -Infinity])]],
    ])("shows nowhere with %s", (_, curves) => {
      expect(curvesReach(curves, y, 100)).toBeNull();
    });
  });

  describe("the part of a curve that can show between two x positions", () => {
    const curve = { xs: [0, 10, 20, 30, 40, 50], vs: [-1, -2, -3, -4, -5, -6] };
    it.each([
      ["inside, with the nearest point past each end", 12, 33, [10, 20, 30, 40]],
      ["ends on points: those points end it", 10, 40, [10, 20, 30, 40]],
      ["wider than the curve: all of it", -100, 100, [0, 10, 20, 30, 40, 50]],
      ["between two points: the segment that crosses", 22, 27, [20, 30]],
      ["left of the curve: one point, nothing to draw", -30, -5, [0]],
      ["right of the curve: one point, nothing to draw", 60, 90, [50]],
    ])("%s", (_, x0, x1, xs) => {
      const cut = cropCurve(curve, x0, x1);
      expect(cut.xs).toEqual(xs);
      expect(cut.vs).toEqual(xs.map((x) => -1 - x / 10));
    });

    // What shows between the ends is the same line: any x there lies on the same segment.
    it("keeps the line between the ends as it was", () => {
      const xs = Array.from({ length: 200 }, (_, i) => i * 3.5 + Math.sin(i) * 0.4);
      const wave = { xs, vs: xs.map((x) => -60 + 40 * Math.sin(x / 17)) };
      const at = (c: { xs: number[]; vs: number[] }, x: number) => {
        const i = c.xs.findIndex((v, k) => k + 1 < c.xs.length && v <= x && x <= c.xs[k + 1]);
        const t = (x - c.xs[i]) / (c.xs[i + 1] - c.xs[i]);
        return c.vs[i] + (c.vs[i + 1] - c.vs[i]) * t;
      };
      for (const [x0, x1] of [[100, 180.5], [0, 30], [690, 696], [333.3, 333.4]]) {
        const cut = cropCurve(wave, x0, x1);
        for (let x = x0; x <= x1; x += (x1 - x0) / 16) expect(at(cut, x)).toBeCloseTo(at(wave, x), 9);
      }
    });

    it("cuts an empty curve to nothing", () => {
      expect(cropCurve({ xs: [], vs: [] }, 0, 10)).toEqual({ xs: [], vs: [] });
    });
  });

  it("spreads semitone bands onto bins between band centres", () => {
    const bands = new Float32Array(121).map((_, k) => -k);
    const bins = bandsToBins(bands, 5, 10); // bins at 0, 10, 20, 30, 40 Hz
    expect(bins[0]).toBe(-140);
    expect(bins[1]).toBe(-140);
    expect(bins[2]).toBeCloseTo(0, 10); // 20 Hz lies below the first centre: band 0
    expect(bins[4]).toBeCloseTo(-(Math.log2(2) * 12 - 0.5), 4);
  });

  it.each([
    ["the track and one peer", 1, 1],
    ["the track, its reference and two peers", 2, 2],
    ["two peers alone", 0, 2],
    ["the track and its reference", 2, 0],
  ])("overlap of %s: the per-bin minimum, frame after frame in the same arrays", (_name, binnedCount, peerCount) => {
    const bins = 96;
    const binHz = 200;
    const scratch = new ScratchFloats();
    for (let frame = 0; frame < 3; frame++) {
      const binned = Array.from({ length: binnedCount }, (_, s) => new Float32Array(bins).map((_, k) => -20 - ((k * (s + 3) + frame * 11) % 50)));
      const peers = Array.from({ length: peerCount }, (_, s) => new Float32Array(121).map((_, b) => -30 - ((b * (s + 2) + frame * 7) % 40)));
      const expected = new Float32Array(bins).fill(Infinity);
      for (const source of [...binned, ...peers.map((bands) => bandsToBins(bands, bins, binHz))])
        for (let k = 0; k < bins; k++) expected[k] = Math.min(expected[k], source[k]);
      expect(Array.from(overlapBins(binned, peers, bins, binHz, scratch) ?? [])).toEqual(Array.from(expected));
    }
  });

  it("has no overlap for fewer than two sources", () => {
    const scratch = new ScratchFloats();
    expect(overlapBins([new Float32Array(8)], [], 8, 100, scratch)).toBeNull();
    expect(overlapBins([], [new Float32Array(121)], 8, 100, scratch)).toBeNull();
  });

  it("spreads bands into a kept array of the right length, whatever it held, and not into one of another", () => {
    const bands = new Float32Array(121).map((_, k) => -k / 2);
    const fresh = bandsToBins(bands, 64, 300);
    const kept = new Float32Array(64).fill(7);
    expect(bandsToBins(bands, 64, 300, kept)).toBe(kept);
    expect(Array.from(kept)).toEqual(Array.from(fresh));
    const short = new Float32Array(10);
    const out = bandsToBins(bands, 64, 300, short);
    expect(out).not.toBe(short);
    expect(Array.from(out)).toEqual(Array.from(fresh));
  });
});
