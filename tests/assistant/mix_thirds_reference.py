#!/usr/bin/env python3
"""Independent numpy reference for the page's third-octave folding of a stored snapshot.

  mix_thirds_reference.py [<out.json>]

Builds a few decoded-snapshot cases (seeded random dB spectra as little-endian 32-bit floats in
Base64, one with a missing right side and one with trailing bytes), folds each into the 31 third
octaves in float64 and prints (or writes) {"cases": [{"sampleRate", "block", "spectrum", "spaceL",
"spaceR", "thirds": [{"hz", "db", "l", "r"}]}]}:
  - bin width w = sampleRate / block; a third c spans c / 2^(1/6) .. c * 2^(1/6);
  - the bins k from max(1, ceil(lo / w)) while k < count and k * w < hi add 10^(dB/10);
  - the level is max(-140, 10 log10(sum)), -140 for an empty sum or a missing side.
"""
import base64
import json
import math
import sys

import numpy as np

CENTRES = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250,
           1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000]


def encode(values, extra=b""):
    return base64.b64encode(np.asarray(values, dtype="<f4").tobytes() + extra).decode("ascii")


def decode(text):
    if not text:
        return None
    raw = base64.b64decode(text)
    return np.frombuffer(raw[: len(raw) // 4 * 4], dtype="<f4").astype(np.float64)


def fold(bins, rate, block):
    out = []
    width = rate / block
    for c in CENTRES:
        if bins is None:
            out.append(-140.0)
            continue
        lo, hi = c / 2 ** (1 / 6), c * 2 ** (1 / 6)
        k = np.arange(bins.size)
        take = (k >= max(1, math.ceil(lo / width))) & (k * width < hi)
        total = float(np.sum(10.0 ** (bins[take] / 10.0)))
        out.append(max(-140.0, 10 * math.log10(total)) if total > 0 else -140.0)
    return out


def cases():
    rng = np.random.default_rng(20240501)
    made = []
    for rate, block, bins, drop_right, extra in [(48000, 8192, 4097, False, b""), (44100, 8192, 4097, True, b"\x01\x02"),
                                                  (96000, 4096, 2049, False, b"")]:
        mid, left, right = (rng.uniform(-120, -10, bins).astype("<f4") for _ in range(3))
        made.append({"sampleRate": rate, "block": block, "spectrum": encode(mid, extra), "spaceL": encode(left),
                     "spaceR": "" if drop_right else encode(right)})
    for case in made:
        mid, left, right = (decode(case[k]) for k in ("spectrum", "spaceL", "spaceR"))
        rate, block = case["sampleRate"], case["block"]
        case["thirds"] = [{"hz": c, "db": d, "l": l, "r": r}
                          for c, d, l, r in zip(CENTRES, fold(mid, rate, block), fold(left, rate, block), fold(right, rate, block))]
    return {"cases": made}


if __name__ == "__main__":
    text = json.dumps(cases(), indent=1) + "\n"
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w", encoding="utf-8") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
