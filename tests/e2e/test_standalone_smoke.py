"""Starts the built standalone program under a private X server and checks it shows its
window with the page, and quits cleanly on SIGTERM."""
import os
import signal
import subprocess
import tempfile

from standalone_support import STANDALONE, needs_standalone, wait_for

pytestmark = needs_standalone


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
        env = dict(os.environ, DISPLAY=display, HOME=home, JACK_DEFAULT_SERVER=jack_server)
        program = subprocess.Popen([STANDALONE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            assert wait_for(lambda: _window_listed(env), 30), "the program window never appeared"
            shot = os.path.join(home, "screen.png")
            # The page paints a little after the window maps; a blank screen has no spread.
            assert wait_for(lambda: _screen_spread(env, shot) > 0.02, 20, step=0.5), "the window stayed blank"

            program.send_signal(signal.SIGTERM)
            assert program.wait(timeout=8) == 0
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
