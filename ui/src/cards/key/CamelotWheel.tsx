// The Camelot wheel: majors on the outer ring (B), minors on the inner (A); the detected key is
// lit and the three keys that mix with it are marked.
import { memo } from "react";
import {
  keyOfCode,
  mixingKeys,
  RING_A,
  RING_B,
  segmentMiddle,
  segmentNumber,
  segmentPath,
  shortName,
  wheelLabel,
} from "./keyMath";

const RINGS = [
  { letter: "B", minor: false, ...RING_B },
  { letter: "A", minor: true, ...RING_A },
];
const SEGMENTS = Array.from({ length: 12 }, (_, p) => p);

export const CamelotWheel = memo(function CamelotWheel({ index }: { index: number | null }) {
  const near: number[] = index === null ? [] : mixingKeys(index);
  return (
    <svg className="wheel" viewBox="0 0 240 240" role="img" aria-label={wheelLabel(index)}>
      {RINGS.map((ring) =>
        SEGMENTS.map((p) => {
          const number = segmentNumber(p);
          const key = keyOfCode(number, ring.minor);
          const state = key === index ? "on" : near.includes(key) ? "near" : "off";
          const [mx, my] = segmentMiddle(p, ring.inner, ring.outer);
          return (
            <g key={`${ring.letter}${p}`} className={`wheel__seg wheel__seg--${state}`} data-code={`${number}${ring.letter}`}>
              <path d={segmentPath(p, ring.inner, ring.outer)} />
              <text className="wheel__code" x={mx} y={my - 3} textAnchor="middle">
                {number}
                {ring.letter}
              </text>
              <text className="wheel__name" x={mx} y={my + 9} textAnchor="middle">
                {shortName(key)}
              </text>
            </g>
          );
        }),
      )}
    </svg>
  );
});
