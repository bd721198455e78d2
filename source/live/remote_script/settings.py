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

# Connections that have shown the link key (Kestrine's own) may stay, this many at once.
MAX_CLIENTS = 4
# A connection must complete a request with the right key this soon after it connects, whatever
# else it sends, or it is closed: Kestrine sends its first request as soon as it connects.
UNKEYED_GRACE_S = 5.0
# Connections that have not shown the key yet wait apart from the keyed ones, so they never take
# a keyed client's place; when this many wait, a newcomer closes the one that has waited longest.
MAX_UNKEYED = 16
# A keyed connection that has sent no complete request for this long is closed. Kestrine's page
# asks every few seconds while it shows, and its link connects again by itself for the next
# request.
IDLE_LIMIT_S = 60.0
IDLE_CHECK_S = 0.5
RECV_BYTES = 8192
WAIT_SLICE_S = 0.05
# Longer numbers are refused before they are converted; no value Kestrine sends comes near it.
MAX_NUMBER_CHARS = 64

IDLE_TEXT = "KestrineLive: closed a connection that sent no request for %d s"
TIMEOUT_TEXT = "Live did not answer in time (a dialog open in Live blocks its scripts)"
NO_KEY_TEXT = "KestrineLive has no link key. Install the script again from Kestrine, then try again."
WRONG_KEY_TEXT = "The link key does not match. Install the script again from Kestrine, then try again."
TOO_LARGE_TEXT = "Request too large"
UNKEYED_TEXT = "KestrineLive: closed a connection that did not show the link key within %g s"
MAKE_ROOM_TEXT = "KestrineLive: closed the connection that had waited longest without the link key, to make room"
NO_SEAT_LOG = "KestrineLive: refused a connection; %d clients are already connected"
NO_SEAT_TEXT = "Live's script has no free connection: another program on this computer holds it."
NOT_FINITE_TEXT = "The number at %s is too large to use; nothing was changed."
TOO_MANY_DIGITS_TEXT = "The number at %s has too many digits to use; nothing was changed."
