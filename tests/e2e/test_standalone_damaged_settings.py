"""The real program starts whatever its settings file holds: a file JUCE could not read
without ending the program is set aside beside it, the program starts with its defaults and
says so once; values that are not finite numbers and names far longer than the name field in a readable state are
not taken over."""
import glob
import json
import os
import signal
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import pytest

from standalone_support import (juce_base64_decode, juce_base64_encode, needs_standalone, state_blob, wait_for,
                                STANDALONE)
from test_standalone_state import unwrap_state

STORED_NAME_BOUND = 256  # characters of an instance or reference name the program keeps

pytestmark = needs_standalone

NOTICE = "Kestrine could not read its saved settings, so it started with its defaults."
DEEP = 100000


def _settings_text(filter_state):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
            '  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' % filter_state)


def _start(home, display, jack_server):
    env = dict(os.environ, DISPLAY=display, HOME=home, JACK_DEFAULT_SERVER=jack_server)
    return subprocess.Popen([STANDALONE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _readings(home):
    for path in glob.glob(os.path.join(home, ".config", "Quorvell", "Kestrine", "live", "*.json")):
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            pass
    return None


def _quit(program):
    program.send_signal(signal.SIGTERM)
    try:
        code = program.wait(timeout=15)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return code, program.stderr.read().decode("utf-8", "replace")


DAMAGED = [
    ("negative length", _settings_text("-1.")),
    ("smallest int as length", _settings_text("-2147483648.AAAA")),
    ("state nested far too deep",
     _settings_text(juce_base64_encode(state_blob("<KestrineState>" + "<a>" * DEEP + "</a>" * DEEP + "</KestrineState>")))),
    ("settings nested far too deep", "<PROPERTIES>" + "<VALUE>" * DEEP + "</VALUE>" * DEEP + "</PROPERTIES>"),
]


@pytest.mark.parametrize("text", [text for _, text in DAMAGED], ids=[what for what, _ in DAMAGED])
def test_damaged_settings_are_kept_aside_and_the_program_starts_with_its_defaults(display, jack_server, text):
    with tempfile.TemporaryDirectory() as home:
        config = os.path.join(home, ".config")
        os.makedirs(config)
        settings_path = os.path.join(config, "Kestrine.settings")
        with open(settings_path, "w", encoding="utf-8") as f:
            f.write(text)

        program = _start(home, display, jack_server)
        assert wait_for(lambda: _readings(home) is not None or program.poll() is not None, 60)
        assert program.poll() is None, "the program ended at start-up"
        code, errors = _quit(program)
        assert code == 0
        assert errors.count(NOTICE) == 1, errors

        kept = glob.glob(settings_path + ".*.invalid")
        assert len(kept) == 1
        with open(kept[0], encoding="utf-8") as f:
            assert f.read() == text  # nothing lost
        assert kept[0] in errors

        # Quitting wrote fresh settings; the next start finds nothing to say.
        saved = {v.get("name"): v for v in ET.parse(settings_path).getroot()}
        assert unwrap_state(juce_base64_decode(saved["filterState"].get("val"))).tag == "KestrineState"
        again = _start(home, display, jack_server)
        assert wait_for(lambda: _readings(home) is not None or again.poll() is not None, 60)
        code, errors = _quit(again)
        assert code == 0
        assert NOTICE not in errors
        assert len(glob.glob(settings_path + ".*.invalid")) == 1


def test_values_that_are_not_finite_and_a_huge_name_are_not_taken_over(display, jack_server):
    with tempfile.TemporaryDirectory() as home:
        config = os.path.join(home, ".config")
        os.makedirs(config)
        settings_path = os.path.join(config, "Kestrine.settings")
        huge_name = "Basse \u00e9t\u00e9 \u97f3 \u05e9\u05dc\u05d5\u05dd \U0001F3B8 " * 10000  # about 270 KB
        root = ET.Element("KestrineState", instanceName=huge_name)
        ET.SubElement(root, "PARAM", id="simulate", value="5")
        ET.SubElement(root, "PARAM", id="output.gain", value="nan")
        ET.SubElement(root, "PARAM", id="band.freq", value="inf")
        state = state_blob(ET.tostring(root, encoding="unicode"))
        with open(settings_path, "w", encoding="utf-8") as f:
            f.write(_settings_text(juce_base64_encode(state)))

        program = _start(home, display, jack_server)
        try:
            # The scene plays through the output gain: a NaN gain would read as silence.
            readings = wait_for(lambda: (lambda r: r if r and r["meters"]["rmsDb"]["l"] > -100 else None)(_readings(home)), 60)
            assert readings, "the restored scene never reached the readings"
            # Cut to the one bound every stored name gets, in whole characters.
            assert readings["instance"] == huge_name.strip()[:STORED_NAME_BOUND].rstrip()
        finally:
            code, errors = _quit(program)
        assert code == 0
        assert NOTICE not in errors

        saved = {v.get("name"): v for v in ET.parse(settings_path).getroot()}
        state = unwrap_state(juce_base64_decode(saved["filterState"].get("val")))
        assert state.get("instanceName") == huge_name.strip()[:STORED_NAME_BOUND].rstrip()
        params = {p.get("id"): float(p.get("value")) for p in state if p.tag == "PARAM"}
        assert params["output.gain"] == 0.0
        assert params["band.freq"] == 1000.0
        assert params["simulate"] == 5
