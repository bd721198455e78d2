# KestrineLive: the Ableton Live control surface that lets Kestrine read and
# change the open set over a loopback TCP connection.
#
# Protocol: the client writes one JSON object per request,
#   {"type": <command>, "params": {...}, "key": <link key>}
# back to back on one connection, and gets one JSON object per request, in order:
#   {"status": "success", "result": ...} or {"status": "error", "message": ...}
# A request whose "key" is missing or differs from the link key (linkkey.py) gets
# one error reply and the connection is closed. A connection whose first character
# after white space cannot begin a JSON value (a web request, a TLS greeting) is
# closed without a word.
#
# Threads: an accept thread and one thread per client only move bytes
# (server.py). Every touch of Live's object model happens on Live's main thread,
# which takes the queued work in update_display (dispatch.py). The commands and
# what each does to Live are in commands.py.
#
# Kestrine reads the version below from this file's text, up to its closing quote,
# and compares the installed copy's with its own to offer the update; it stays here.

from .surface import KestrineLive

BRIDGE_VERSION = "0.11.2"


def create_instance(c_instance):
    return KestrineLive(c_instance, BRIDGE_VERSION)
