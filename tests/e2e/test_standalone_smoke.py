"""Starts the built standalone program under a private X server and checks it shows its
window with the page, and quits cleanly on SIGTERM."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

STANDALONE = os.environ.get("KESTRINE_STANDALONE", "")

pytestmark = pytest.mark.skipif(
    not STANDALONE, reason="KESTRINE_STANDALONE names no built program (the test command sets it)"
)


def _wait_for(predicate, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(step)
    return None


@pytest.fixture
def display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    assert number, "Xvfb did not report its display number"
    yield ":" + number
    xvfb.terminate()
    xvfb.wait(timeout=10)


@pytest.fixture
def jack_server():
    """JACK's dummy backend gives the program a real audio callback without hardware."""
    if not shutil.which("jackd"):
        yield None
        return
    name = "kestrine-smoke-%d" % os.getpid()
    jackd = subprocess.Popen(
        ["jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        env=dict(os.environ, JACK_NO_AUDIO_RESERVATION="1"),
    )
    time.sleep(1.0)
    yield name
    jackd.terminate()
    try:
        jackd.wait(timeout=5)
    except subprocess.TimeoutExpired:
        jackd.kill()


def _window_listed(env):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    return '"Kestrine"' in tree


def _screen_spread(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=True, capture_output=True)
    out = subprocess.run(
        ["convert", path, "-format", "%[fx:standard_deviation]", "info:"],
        env=env, check=True, capture_output=True, text=True,
    ).stdout
    return float(out.strip())


def test_window_shows_page_and_sigterm_quits_cleanly(display, jack_server):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, DISPLAY=display, HOME=home)
        if jack_server:
            env["JACK_DEFAULT_SERVER"] = jack_server
        program = subprocess.Popen([STANDALONE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            assert _wait_for(lambda: _window_listed(env), 30), "the program window never appeared"
            shot = os.path.join(home, "screen.png")
            # The page paints a little after the window maps; a blank screen has no spread.
            assert _wait_for(lambda: _screen_spread(env, shot) > 0.02, 20, step=0.5), "the window stayed blank"

            program.send_signal(signal.SIGTERM)
            assert program.wait(timeout=8) == 0
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
