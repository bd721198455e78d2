"""The spectrum frame of "Clash in the low-mids" against an independent numpy model of the scene:
the same pink noises through two 300 Hz band-passes, times 3, analysed as one periodic Hann
window of 8192 with the 2/sum(w) magnitude scaling. The frame's main and reference spectra match
the model bin by bin, and so does the energy they share in each zone, which is what the
competing-zone alert reads."""
import base64
import json
import math
import os
import subprocess
import tempfile

import numpy as np
import pytest

from standalone_support import built_program

TOOL, pytestmark = built_program("plugin", "plugin_scenario_frames")

RATE = 48000.0
N = 8192
# The tool plays 3 s in blocks of 512 frames; the last frame's window ends with the last block.
SAMPLES = int(3.0 * RATE / 512) * 512
SEED_MAIN, SEED_REF = 659918, 2827
KELLET = [(0.99886, 0.0555179), (0.99332, 0.0750759), (0.96900, 0.1538520), (0.86650, 0.3104856),
          (0.55000, 0.5329522), (-0.7616, -0.0168980)]
ZONES = [("Sub", 20, 60), ("Bass", 60, 250), ("Low-mid", 250, 500), ("Mid", 500, 2000),
         ("Presence", 2000, 6000), ("Air", 6000, 20000)]


def pink(seed, count):
    x = seed
    out = np.empty(count)
    p = [0.0] * 6
    p6 = 0.0
    for i in range(count):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        white = x * 2.0 ** -32 * 2.0 - 1.0
        total = p6 + 0.5362 * white
        for j, (a, b) in enumerate(KELLET):
            p[j] = a * p[j] + b * white
            total += p[j]
        out[i] = total * 0.11
        p6 = 0.115926 * white
    return out


def band_pass_300(x):
    w = 2 * math.pi * 300.0 / RATE
    alpha = math.sin(w) / (2 * 1.2)
    a0 = 1 + alpha
    b0, b2, a1, a2 = alpha / a0, -alpha / a0, -2 * math.cos(w) / a0, (1 - alpha) / a0
    y = np.empty_like(x)
    s1 = s2 = 0.0
    for i, xi in enumerate(x):
        yi = b0 * xi + s1
        s1 = -a1 * yi + s2
        s2 = b2 * xi - a2 * yi
        y[i] = yi
    return y


def spectrum_db(x):
    w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / N)
    power = (np.abs(np.fft.rfft(x[-N:] * w)) * 2 / w.sum()) ** 2
    return np.maximum(10 * np.log10(np.maximum(power, 1e-30)), -140.0)


def zone_levels(main, ref):
    """Per zone: mean power of main, of ref and of their per-bin minimum, in dB."""
    k = np.arange(main.size)
    f = k * RATE / N
    out = {}
    for name, lo, hi in ZONES:
        inside = (k >= 1) & (f >= lo) & (f < hi)
        pm, pr = 10 ** (main[inside] / 10), 10 ** (ref[inside] / 10)
        out[name] = [10 * np.log10(v.mean() + 1e-14) for v in (pm, pr, np.minimum(pm, pr))]
    return out


def floats(text):
    return np.frombuffer(base64.b64decode(text), dtype="<f4").astype(np.float64)


@pytest.fixture(scope="module")
def scene3():
    with tempfile.TemporaryDirectory() as home:
        out = os.path.join(home, "frames")
        subprocess.run([TOOL, out], check=True, timeout=240, env=dict(os.environ, HOME=home),
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(out, "3-spectrum.json")) as f:
            frame = json.load(f)
    model = {key: spectrum_db(3 * band_pass_300(band_pass_300(pink(seed, SAMPLES))))
             for key, seed in (("avg", SEED_MAIN), ("ref", SEED_REF))}
    return frame, model


def test_frame_is_one_hann_window_of_8192_at_48k(scene3):
    frame, _ = scene3
    assert (frame["block"], frame["bins"], frame["sampleRate"]) == (N, N // 2 + 1, RATE)


@pytest.mark.parametrize("key", ["avg", "ref"])
def test_spectrum_matches_the_model_bin_by_bin(scene3, key):
    frame, model = scene3
    got = floats(frame[key])
    assert got.size == N // 2 + 1
    # The engine runs in single precision; a scaling, window or scene fault moves whole dB.
    worst = np.max(np.abs(got[1:] - model[key][1:]))
    assert worst < 0.25, "%s differs from the model by up to %.2f dB" % (key, worst)


def test_shared_zone_levels_match_the_model(scene3):
    frame, model = scene3
    got = zone_levels(floats(frame["avg"]), floats(frame["ref"]))
    want = zone_levels(model["avg"], model["ref"])
    for name, _, _ in ZONES:
        assert np.allclose(got[name], want[name], atol=0.1), (name, got[name], want[name])
    # The low-mids hold the most shared energy, and (for this pair of noises) it sits under the
    # -30 dB the competing-zone alert asks for: about -32.5 dB.
    assert max(got, key=lambda z: got[z][2]) == "Low-mid"
    assert -33.5 < got["Low-mid"][2] < -31.5


def test_model_level_follows_from_the_filters():
    """The model's own check: the low-mid level averaged over many windows agrees with the level
    worked out from the filters' responses (white noise of variance 1/3; a Hann window's expected
    bin power is 6/N times the variance times |H|^2), and two independent noises share half of it."""
    f = np.arange(N // 2 + 1) * RATE / N
    z = np.exp(-2j * np.pi * f / RATE)
    h_pink = 0.5362 + 0.115926 * z + sum(b / (1 - a * z) for a, b in KELLET)
    w = 2 * math.pi * 300.0 / RATE
    alpha = math.sin(w) / (2 * 1.2)
    h_bp = alpha * (1 - z * z) / ((1 + alpha) - 2 * math.cos(w) * z + (1 - alpha) * z * z)
    expected = 6.0 / N / 3.0 * np.abs(3 * 0.11 * h_pink * h_bp ** 2) ** 2
    low_mid = (f >= 250) & (f < 500)
    want_one = 10 * np.log10(expected[low_mid].mean())

    count = 24
    main = 3 * band_pass_300(band_pass_300(pink(SEED_MAIN, N * count)))
    ref = 3 * band_pass_300(band_pass_300(pink(SEED_REF, N * count)))
    levels = np.array([zone_levels(spectrum_db(main[: N * (i + 1)]), spectrum_db(ref[: N * (i + 1)]))["Low-mid"]
                       for i in range(1, count)])
    mean_db = 10 * np.log10(np.mean(10 ** (levels / 10), axis=0))
    assert abs(mean_db[0] - want_one) < 0.5
    assert abs(mean_db[1] - want_one) < 0.5
    assert abs(mean_db[2] - (want_one - 10 * math.log10(2))) < 0.5
