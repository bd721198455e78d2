"""The real standalone program under a private X server with JACK's dummy backend, its saved
state choosing the "A minor arpeggio" simulation scene: it publishes a readings file every
second whose loudness and key match the scene, and serves a capture request dropped by a
plain Python client."""
import glob
import json
import os
import signal
import subprocess
import tempfile

import numpy as np

from standalone_support import STANDALONE, juce_base64_encode, needs_standalone, read_json, state_blob, wait_for

RATE = 48000

pytestmark = needs_standalone


def settings_with_scene(scene):
    """The standalone's settings file holding a saved plug-in state with the scene chosen:
    AudioProcessor::copyXmlToBinary's magic, length and XML text."""
    blob = state_blob('<KestrineState><PARAM id="simulate" value="%d.0"/></KestrineState>' % scene)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            '  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' % juce_base64_encode(blob))


def a_minor_arpeggio(seconds):
    """The scene's left (and right) channel, sample for sample as the engine makes it."""
    n = np.arange(int(seconds * RATE))
    t = (n / RATE).astype(np.float32).astype(np.float64)

    def tone(f):
        theta = 2 * np.pi * np.mod(t * f, 1.0)
        return np.sin(theta) + 0.4 * np.sin(2 * theta) + 0.2 * np.sin(3 * theta)

    return 0.06 * (1 - np.mod(t, 0.5)) * (tone(110) + 0.8 * tone(130.81) + 0.8 * tone(164.81) + 0.8 * tone(220))


def integrated_loudness(x, channels=2):
    """BS.1770-4 gated loudness of identical channels, K-weighting applied in the frequency domain."""
    z = np.exp(-2j * np.pi * np.fft.rfftfreq(len(x), 1 / RATE) / RATE)

    def biquad(b, a):
        return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)

    k = biquad([1.53512485958697, -2.69169618940638, 1.19839281085285], [1.0, -1.69065929318241, 0.73248077421585])
    k *= biquad([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])
    y = np.fft.irfft(np.fft.rfft(x) * k, len(x))
    block, hop = int(0.4 * RATE), int(0.1 * RATE)
    powers = np.array([np.mean(y[s:s + block] ** 2) * channels for s in range(0, len(y) - block + 1, hop)])
    powers = powers[-0.691 + 10 * np.log10(powers) > -70]
    relative = -0.691 + 10 * np.log10(powers.mean()) - 10
    powers = powers[-0.691 + 10 * np.log10(powers) > relative]
    return -0.691 + 10 * np.log10(powers.mean())


def test_readings_every_second_and_a_capture_on_request(display, jack_server):
    expected = integrated_loudness(a_minor_arpeggio(10))

    with tempfile.TemporaryDirectory() as home:
        config = os.path.join(home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "Kestrine.settings"), "w", encoding="utf-8") as f:
            f.write(settings_with_scene(8))
        product = os.path.join(config, "Quorvell", "Kestrine")
        live = os.path.join(product, "live")

        env = dict(os.environ, DISPLAY=display, HOME=home, JACK_DEFAULT_SERVER=jack_server)
        env.pop("XDG_CONFIG_HOME", None)
        program = subprocess.Popen([STANDALONE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            files = wait_for(lambda: glob.glob(os.path.join(live, "*.json")), 30)
            assert files, "no readings file appeared"
            assert len(files) == 1
            path = files[0]
            assert os.path.basename(path) == "%d-1.json" % program.pid

            # Rewritten once a second: watch the stamps move.
            stamps = []

            def three_updates():
                doc = read_json(path)
                assert doc is not None, "the readings file was missing or partial"
                if not stamps or doc["updated"] != stamps[-1]:
                    stamps.append(doc["updated"])
                return len(stamps) >= 3

            assert wait_for(three_updates, 30, step=0.05), stamps
            # Four ticks of 250 ms; a stalled message thread can run one tick early, never more
            # (and a loaded machine can run it late).
            gaps = [b - a for a, b in zip(stamps, stamps[1:])]
            assert all(700 <= gap <= 6000 for gap in gaps), gaps

            def settled():
                doc = read_json(path)
                return doc if doc and "name" in doc["key"] and doc["key"]["heardSeconds"] >= 3 else None

            doc = wait_for(settled, 15)
            assert doc, "the key never showed"
            assert doc["format"] == 1 and doc["instance"] == "Kestrine 1" and doc["sampleRate"] == RATE
            assert doc["key"]["name"] == "A minor"
            lufs = doc["meters"]["lufs"]
            assert abs(lufs["integrated"] - expected) < 0.3, (lufs, expected)
            assert abs(lufs["short"] - expected) < 1.0, (lufs, expected)
            assert doc["capture"] == {"state": "idle", "name": "", "progress": 0}

            # A client drops a request: whole, under a name no scan takes, then renamed.
            requests = os.path.join(product, "requests")
            os.makedirs(requests, exist_ok=True)
            with open(os.path.join(requests, ".e2e.tmp"), "w", encoding="utf-8") as f:
                json.dump({"id": "e2e", "name": "Arpeggio", "seconds": 2, "target": "KESTRINE 1"}, f)
            os.rename(os.path.join(requests, ".e2e.tmp"), os.path.join(requests, "e2e.json"))

            answer = wait_for(lambda: read_json(os.path.join(requests, "e2e.done.json")), 15)
            assert answer == {"id": "e2e", "ok": True, "snapshot": "Arpeggio", "error": ""}
            snapshot = read_json(os.path.join(product, "snapshots", "Arpeggio.json"))
            assert snapshot["name"] == "Arpeggio"
            assert snapshot["source"] == "Veltrane: 2 s of what was playing"
            assert abs(snapshot["lufsS"] - expected) < 1.0
            assert abs(snapshot["lufsI"] - expected) < 0.3
            assert sorted(os.listdir(requests)) == ["e2e.done.json"]

            program.send_signal(signal.SIGTERM)
            assert program.wait(timeout=15) == 0
            assert not os.path.exists(path), "the readings file outlived its instance"
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
