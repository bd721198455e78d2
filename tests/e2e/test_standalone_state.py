"""The real program restores the plug-in state kept in its settings file: the simulation scene
chosen there plays through the engine to the JACK output (with a silent input), and quitting
writes the state back. The state blob and JUCE's own Base64 form are built and read here with
the standard library alone."""
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import wave
import xml.etree.ElementTree as ET

import pytest

from standalone_support import (STANDALONE, STATE_MAGIC, juce_base64_decode, juce_base64_encode, needs_standalone,
                                state_blob, wait_for)

pytestmark = [
    needs_standalone,
    pytest.mark.skipif(not shutil.which("jack_rec"), reason="JACK tools are missing"),
]


def unwrap_state(blob: bytes) -> ET.Element:
    magic, length = struct.unpack_from("<II", blob, 0)
    assert magic == STATE_MAGIC
    assert length == len(blob) - 9 and blob[-1] == 0
    return ET.fromstring(blob[8:8 + length])


def _ports(env):
    return subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout.split("\n")


def _rms_of_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2
        frames = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    assert samples, "nothing was recorded"
    return (sum(s * s for s in samples) / len(samples)) ** 0.5 / 32768.0


def test_restored_scene_plays_and_state_is_written_on_quit(display, jack_server):
    jack_env = dict(os.environ, JACK_DEFAULT_SERVER=jack_server)
    with tempfile.TemporaryDirectory() as home:
        config = os.path.join(home, ".config")
        os.makedirs(config)
        state = state_blob(
            '<KestrineState instanceName="Restored Drums" refPeer="" refSnapshot="">'
            '<PARAM id="simulate" value="5"/>'
            '<PARAM id="output.gain" value="-3"/>'
            "</KestrineState>")
        settings = ET.Element("PROPERTIES")
        ET.SubElement(settings, "VALUE", name="filterState", val=juce_base64_encode(state))
        audio = ET.SubElement(settings, "VALUE", name="audioSetup")
        ET.SubElement(audio, "DEVICESETUP", deviceType="JACK", audioOutputDeviceName="system",
                      audioInputDeviceName="system", audioDeviceRate="48000", audioDeviceBufferSize="512")
        settings_path = os.path.join(config, "Kestrine.settings")
        ET.ElementTree(settings).write(settings_path, encoding="UTF-8", xml_declaration=True)

        env = dict(jack_env, DISPLAY=display, HOME=home)
        program = subprocess.Popen([STANDALONE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            assert wait_for(lambda: "Kestrine:out_1" in _ports(env), 30), "the program never opened its JACK ports"
            wav = os.path.join(home, "out.wav")
            subprocess.run(["jack_rec", "-f", wav, "-d", "2", "-b", "16", "Kestrine:out_1", "Kestrine:out_2"],
                           env=env, check=True, capture_output=True, timeout=20)
            # The dummy backend's capture is silent: what comes out is the scene.
            assert _rms_of_wav(wav) > 0.001, "the restored simulation scene did not play"

            program.send_signal(signal.SIGTERM)
            assert program.wait(timeout=10) == 0
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()

        saved = {v.get("name"): v for v in ET.parse(settings_path).getroot()}
        root = unwrap_state(juce_base64_decode(saved["filterState"].get("val")))
        assert root.tag == "KestrineState"
        assert root.get("instanceName") == "Restored Drums"
        params = {p.get("id"): float(p.get("value")) for p in root if p.tag == "PARAM"}
        assert len(params) == 35
        assert params["simulate"] == 5
        assert abs(params["output.gain"] + 3) < 1e-4
        assert params["hp.freq"] == 10  # absent from the old state: its default
