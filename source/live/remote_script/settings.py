# The link's address, limits and fixed texts. The port is read once, when Live loads the script.

import os

DEFAULT_PORT = 9878


def _port_from_environment():
    """Returns (port, note); note is a log line when the variable was unusable."""
    text = os.environ.get("KESTRINE_LIVE_PORT")
    if text is None:
        return DEFAULT_PORT, None
    try:
        port = int(text.strip())
    except ValueError:
        port = None
    if port is None or port < 1024 or port > 65535:
        note = ("KestrineLive: KESTRINE_LIVE_PORT %r is not a port from 1024 to 65535; using %d"
                % (text, DEFAULT_PORT))
        return DEFAULT_PORT, note
    return port, None


HOST = "127.0.0.1"
PORT, PORT_NOTE = _port_from_environment()
MAX_REQUEST_BYTES = 1024 * 1024
COMMAND_TIMEOUT_S = 8.0

MAX_CLIENTS = 4
# A connection that has sent no complete request for this long is closed, so connections that
# only sit there cannot hold every slot. Kestrine's page asks every few seconds while it shows,
# and its link connects again by itself for the next request.
IDLE_LIMIT_S = 60.0
IDLE_CHECK_S = 0.5
RECV_BYTES = 8192
WAIT_SLICE_S = 0.05

IDLE_TEXT = "KestrineLive: closed a connection that sent no request for %d s"
TIMEOUT_TEXT = "Live did not answer in time (a dialog open in Live blocks its scripts)"
NO_KEY_TEXT = "KestrineLive has no link key. Install the script again from Kestrine, then try again."
WRONG_KEY_TEXT = "The link key does not match. Install the script again from Kestrine, then try again."
TOO_LARGE_TEXT = "Request too large"
NOT_FINITE_TEXT = "The number at %s is too large to use; nothing was changed."
