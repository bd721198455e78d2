#!/usr/bin/env python3
"""Independent numpy reference for folding a bin spectrum into 121 semitone bands.

  fold_bands_reference.py <cases.json>

cases.json holds a list of {"rate": Hz, "block": FFT size, "db": [dB per bin]}. Prints a JSON
list with the 121 band values (dB) of each case, computed in float64:
  - bins 1 .. count-1 whose frequency lies within 20 Hz .. 20 kHz add their power 10^(dB/10)
    to band floor(12 * log2(f / 20)) when that band is at most 120;
  - a band with power gets 10 * log10(power); any other band reads the spectrum linearly
    interpolated at its centre 20 * 2^((k + 0.5) / 12) Hz, or -140 when the centre is at bin 0
    or past the second-to-last bin.
"""
import json
import sys

import numpy as np

BANDS = 121


def fold(rate, block, db):
    db = np.asarray(db, dtype=np.float64)
    count = db.size
    width = rate / (block if block >= 2 else 1)
    power = np.zeros(BANDS)
    if count > 1 and width > 0:
        freqs = np.arange(1, count) * width
        inside = (freqs >= 20.0) & (freqs <= 20000.0)
        bins = np.arange(1, count)[inside]
        bands = np.floor(12.0 * np.log2(freqs[inside] / 20.0)).astype(np.int64)
        keep = bands <= BANDS - 1
        np.add.at(power, bands[keep], 10.0 ** (db[bins[keep]] / 10.0))

    out = np.full(BANDS, -140.0)
    has_power = power > 0
    out[has_power] = 10.0 * np.log10(power[has_power])
    for k in np.nonzero(~has_power)[0]:
        p = 20.0 * 2.0 ** ((k + 0.5) / 12.0) / width if width > 0 else 0.0
        i = int(np.floor(p))
        if i == 0 or i + 1 >= count:
            continue
        out[k] = db[i] + (db[i + 1] - db[i]) * (p - i)
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    print(json.dumps([fold(c["rate"], c["block"], c["db"]).tolist() for c in cases]))


if __name__ == "__main__":
    main()
