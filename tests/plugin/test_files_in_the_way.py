"""The real standalone program, started with something in the way of a file it reads: a named
pipe where its link key, its settings or the installed Remote Script should be, or a "requests"
folder that is a link to someone's old documents. It starts, publishes its readings all the
same, keeps whatever was in the way (set aside beside itself, never deleted), and loses none of
the documents."""
import glob
import os
import stat
import subprocess
import tempfile

import pytest

from standalone_support import STANDALONE, needs_standalone, read_json, stop, wait_for

pytestmark = needs_standalone

TWO_HOURS = 2 * 3600
DOCUMENTS = ["letter é.odt", "budget.json", "old.claimed-1-1", "中文 🎹 שלום.txt"]


def fifo(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.mkfifo(path, 0o600)


def linked_requests(home, product):
    documents = os.path.join(home, "Documents é 中文 🎹")
    os.makedirs(documents)
    old = os.path.getmtime(documents) - TWO_HOURS
    for name in DOCUMENTS:
        path = os.path.join(documents, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write('{"id": "doc", "seconds": 2}')
        os.utime(path, (old, old))
    os.makedirs(product, exist_ok=True)
    os.symlink(documents, os.path.join(product, "requests"))


def kept_aside(path):
    """The one thing set aside beside path, as lstat sees it."""
    aside = glob.glob(glob.escape(path) + ".*.invalid")
    assert len(aside) == 1, aside
    return os.lstat(aside[0])


# (what is in the way, how to make it in (home, product folder), what must hold afterwards)
CASES = [
    ("link.key as a named pipe",
     lambda home, product: fifo(os.path.join(product, "link.key")),
     lambda home, product: (stat.S_ISFIFO(kept_aside(os.path.join(product, "link.key")).st_mode)
                            and stat.S_ISREG(os.lstat(os.path.join(product, "link.key")).st_mode))),
    ("the settings as a named pipe",
     lambda home, product: fifo(os.path.join(home, ".config", "Kestrine.settings")),
     lambda home, product: stat.S_ISFIFO(kept_aside(os.path.join(home, ".config", "Kestrine.settings")).st_mode)),
    ("the installed script as a named pipe",
     lambda home, product: fifo(os.path.join(home, "Music", "Ableton", "User Library", "Remote Scripts",
                                             "KestrineLive", "__init__.py")),
     lambda home, product: stat.S_ISFIFO(os.lstat(os.path.join(home, "Music", "Ableton", "User Library",
                                                               "Remote Scripts", "KestrineLive", "__init__.py")).st_mode)),
    ("requests linked to old documents",
     linked_requests,
     lambda home, product: sorted(os.listdir(os.path.join(home, "Documents é 中文 🎹"))) == sorted(DOCUMENTS)),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_the_program_starts_and_publishes_past_what_is_in_its_way(display, jack_server, case):
    _, make, holds = case
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, ".config"))
        product = os.path.join(home, ".config", "Quorvell", "Kestrine")
        make(home, product)

        env = dict(os.environ, DISPLAY=display, HOME=home, JACK_DEFAULT_SERVER=jack_server)
        env.pop("XDG_CONFIG_HOME", None)
        program = subprocess.Popen([STANDALONE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            files = wait_for(lambda: glob.glob(os.path.join(product, "live", "*.json")), 60)
            assert files, "no readings file appeared: the program did not get going"

            # A dozen fresh readings: the page has loaded and asked for the link's status
            # (which reads the installed script), and the requests folder was looked at on
            # every second tick throughout.
            stamps = []

            def a_dozen_updates():
                doc = read_json(files[0])
                if doc is not None and (not stamps or doc["updated"] != stamps[-1]):
                    stamps.append(doc["updated"])
                return len(stamps) >= 12

            assert wait_for(a_dozen_updates, 120, step=0.05), stamps
            assert holds(home, product)
        finally:
            stop(program)
