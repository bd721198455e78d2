"""Fixtures shared by the tests that run the real program: a private X server and a JACK
server on its dummy backend, which gives the program an audio callback without hardware."""
import os
import subprocess

import pytest

from standalone_support import stop, wait_for


@pytest.fixture
def display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    assert number, "Xvfb did not report its display number"
    yield ":" + number
    xvfb.terminate()
    xvfb.wait(timeout=10)


@pytest.fixture
def jack_server(request):
    """The server's name; clients find it through JACK_DEFAULT_SERVER."""
    name = "kestrine-%s-%d" % (request.node.name[:40], os.getpid())
    env = dict(os.environ, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=name)
    jackd = subprocess.Popen(["jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    started = wait_for(lambda: subprocess.run(["jack_lsp"], env=env, capture_output=True).returncode == 0, 30)
    assert started, "the JACK dummy server did not start"
    yield name
    stop(jackd)
