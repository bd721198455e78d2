import os
import secrets
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fakelive  # noqa: E402

sys.path.insert(0, fakelive.MODULE_DIR)

from live_rig import Rig  # noqa: E402


@pytest.fixture
def link_key():
    return secrets.token_hex(32)


@pytest.fixture
def make_rig(tmp_path, link_key):
    """Starts the script on a fixture set: make_rig("studio", key=..., ...)."""
    rigs = []

    def make(fixture="studio", key=link_key, **options):
        rig = Rig(tmp_path / ("live%d" % len(rigs)), fixture, key=key, **options)
        rigs.append(rig)
        return rig.start()

    yield make
    for rig in rigs:
        rig.stop()


@pytest.fixture
def rig(make_rig):
    return make_rig()
