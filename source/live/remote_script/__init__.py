# KestrineLive: the Ableton Live control surface that lets Kestrine read and
# change the open set over a loopback TCP connection.
#
# Protocol: the client writes one JSON object per request,
#   {"type": <command>, "params": {...}, "key": <link key>}
# back to back on one connection, and gets one JSON object per request, in order:
#   {"status": "success", "result": ...} or {"status": "error", "message": ...}
# The link key is the text of the file "link.key" beside this script, written
# there by Kestrine: hexadecimal digits only, at least 32 of them (128 bits),
# white space around them ignored; anything else counts as no key. The file is
# read again for every new connection. A request whose "key" is missing or
# differs gets one error reply and the connection is closed. A connection
# whose first character after white space cannot begin a JSON value (a web
# request, a TLS greeting) is closed without a word.
#
# Threads: an accept thread and one thread per client only move bytes. Every
# touch of Live's object model happens on Live's main thread, which takes the
# queued work in update_display.

import codecs
import collections
import json
import math
import os
import queue
import re
import socket
import threading
import time
import traceback

try:
    from hmac import compare_digest as _same_secret
except Exception:  # a Python build without hashlib still gets a fixed-time comparison
    def _same_secret(a, b):
        if len(a) != len(b):
            return False
        diff = 0
        for x, y in zip(bytearray(a), bytearray(b)):
            diff |= x ^ y
        return diff == 0

import Live
from _Framework.ControlSurface import ControlSurface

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


BRIDGE_VERSION = "0.11.0"
HOST = "127.0.0.1"
PORT, _PORT_NOTE = _port_from_environment()
MAX_REQUEST_BYTES = 1024 * 1024
COMMAND_TIMEOUT_S = 8.0

KEY_FILE_NAME = "link.key"
MIN_KEY_HEX_DIGITS = 32
MAX_CLIENTS = 4
# A connection that has sent no complete request for this long is closed, so connections that
# only sit there cannot hold every slot. Kestrine's page asks every few seconds while it shows,
# and its link connects again by itself for the next request.
IDLE_LIMIT_S = 60.0
IDLE_CHECK_S = 0.5
RECV_BYTES = 8192
WAIT_SLICE_S = 0.05
PROBE = b" "  # JSON white space: written to learn whether a client still reads

IDLE_TEXT = "KestrineLive: closed a connection that sent no request for %d s"
TIMEOUT_TEXT = "Live did not answer in time (a dialog open in Live blocks its scripts)"
NO_KEY_TEXT = "KestrineLive has no link key. Install the script again from Kestrine, then try again."
WRONG_KEY_TEXT = "The link key does not match. Install the script again from Kestrine, then try again."
TOO_LARGE_TEXT = "Request too large"
NOT_FINITE_TEXT = "The number at %s is too large to use; nothing was changed."


def _idle_clock():
    """Seconds on a clock that only goes forward; replaced by tests."""
    return time.monotonic()


def create_instance(c_instance):
    return KestrineLive(c_instance)


# ---------------------------------------------------------------------------
# Link key


def _key_path():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), KEY_FILE_NAME)


_HEX_KEY = re.compile(r"[0-9A-Fa-f]{%d,}\Z" % MIN_KEY_HEX_DIGITS)


def _read_link_key():
    """The key as bytes, or None when the file is missing or not a usable key."""
    try:
        with open(_key_path(), "rb") as handle:
            raw = handle.read(4096)
    except (IOError, OSError):
        return None
    try:
        text = raw.decode("ascii").strip()
    except UnicodeDecodeError:
        return None
    if not _HEX_KEY.match(text):
        return None
    return text.encode("ascii")


def _key_matches(supplied, key):
    if key is None or not isinstance(supplied, str):
        return False
    try:
        supplied_bytes = supplied.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return _same_secret(supplied_bytes, key)


# ---------------------------------------------------------------------------
# Reading requests off a byte stream


def _refuse_constant(name):
    raise ValueError("%s is not JSON" % name)


_DECODER = json.JSONDecoder(parse_constant=_refuse_constant)

_WS = " \t\r\n"
_WS_BYTES = b" \t\r\n"
# The bytes a JSON value can begin with. HTTP methods are upper case and a TLS
# greeting begins with 0x16, so neither passes.
_JSON_FIRST_BYTES = frozenset(bytearray(b'{["-0123456789tfn'))
_DIGIT = "0123456789"
_HEX = "0123456789abcdefABCDEF"
_STRING_RUN = re.compile(r'[^"\\\x00-\x1f]*')
_LITERALS = {"t": "true", "f": "false", "n": "null"}

(_S_VALUE, _S_VALUE_OR_CLOSE, _S_KEY_OR_CLOSE, _S_KEY, _S_COLON, _S_AFTER, _S_STRING,
 _S_ESCAPE, _S_UNICODE, _S_LITERAL, _S_MINUS, _S_ZERO, _S_INT, _S_DOT, _S_FRACTION,
 _S_E, _S_E_SIGN, _S_EXPONENT) = range(18)


class _ObjectScanner(object):
    """Follows a JSON object as its text arrives, so that a request that can
    never parse is told apart from one that is merely incomplete."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.pos = 0
        self.stack = []
        self.state = _S_VALUE
        self.is_key = False
        self.count = 0
        self.literal = ""

    def advance(self, text):
        """Returns ("more", None), ("bad", None) or ("end", end index)."""
        i = self.pos
        n = len(text)
        stack = self.stack
        state = self.state
        while i < n:
            c = text[i]
            if state == _S_STRING:
                i = _STRING_RUN.match(text, i).end()
                if i >= n:
                    break
                c = text[i]
                if c == '"':
                    state = _S_COLON if self.is_key else _S_AFTER
                elif c == "\\":
                    state = _S_ESCAPE
                else:
                    return "bad", None
                i += 1
                continue
            if state in (_S_VALUE, _S_VALUE_OR_CLOSE, _S_KEY_OR_CLOSE, _S_KEY, _S_COLON, _S_AFTER) and c in _WS:
                i += 1
                continue
            if state == _S_VALUE_OR_CLOSE:
                if c == "]":
                    state, done = self._close(c, stack)
                    if done:
                        return "end", i + 1
                    i += 1
                    continue
                state = _S_VALUE
            if state == _S_VALUE:
                if c == "{":
                    stack.append("}")
                    state = _S_KEY_OR_CLOSE
                elif c == "[":
                    stack.append("]")
                    state = _S_VALUE_OR_CLOSE
                elif c == '"':
                    self.is_key = False
                    state = _S_STRING
                elif c == "-":
                    state = _S_MINUS
                elif c == "0":
                    state = _S_ZERO
                elif c in _DIGIT:
                    state = _S_INT
                elif c in _LITERALS:
                    self.literal = _LITERALS[c]
                    self.count = 1
                    state = _S_LITERAL
                else:
                    return "bad", None
                i += 1
            elif state in (_S_KEY_OR_CLOSE, _S_KEY):
                if c == '"':
                    self.is_key = True
                    state = _S_STRING
                elif c == "}" and state == _S_KEY_OR_CLOSE:
                    state, done = self._close(c, stack)
                    if done:
                        return "end", i + 1
                else:
                    return "bad", None
                i += 1
            elif state == _S_COLON:
                if c != ":":
                    return "bad", None
                state = _S_VALUE
                i += 1
            elif state == _S_AFTER:
                if c == ",":
                    state = _S_KEY if stack[-1] == "}" else _S_VALUE
                elif c == stack[-1]:
                    state, done = self._close(c, stack)
                    if done:
                        return "end", i + 1
                else:
                    return "bad", None
                i += 1
            elif state == _S_ESCAPE:
                if c == "u":
                    self.count = 4
                    state = _S_UNICODE
                elif c in '"\\/bfnrt':
                    state = _S_STRING
                else:
                    return "bad", None
                i += 1
            elif state == _S_UNICODE:
                if c not in _HEX:
                    return "bad", None
                self.count -= 1
                if self.count == 0:
                    state = _S_STRING
                i += 1
            elif state == _S_LITERAL:
                if c != self.literal[self.count]:
                    return "bad", None
                self.count += 1
                if self.count == len(self.literal):
                    state = _S_AFTER
                i += 1
            else:
                # Numbers; a character that cannot continue one ends it and is read again.
                if state == _S_MINUS:
                    if c == "0":
                        state = _S_ZERO
                    elif c in _DIGIT:
                        state = _S_INT
                    else:
                        return "bad", None
                elif state in (_S_ZERO, _S_INT, _S_FRACTION, _S_EXPONENT):
                    if c in _DIGIT and state != _S_ZERO:
                        pass
                    elif c == "." and state in (_S_ZERO, _S_INT):
                        state = _S_DOT
                    elif c in "eE" and state != _S_EXPONENT:
                        state = _S_E
                    else:
                        state = _S_AFTER
                        continue
                elif state == _S_DOT:
                    if c not in _DIGIT:
                        return "bad", None
                    state = _S_FRACTION
                elif state == _S_E:
                    if c in "+-":
                        state = _S_E_SIGN
                    elif c in _DIGIT:
                        state = _S_EXPONENT
                    else:
                        return "bad", None
                elif state == _S_E_SIGN:
                    if c not in _DIGIT:
                        return "bad", None
                    state = _S_EXPONENT
                i += 1
        self.pos = i
        self.state = state
        return "more", None

    @staticmethod
    def _close(c, stack):
        stack.pop()
        return _S_AFTER, not stack


class _RequestReader(object):
    """Turns the bytes of one connection into requests and protocol errors."""

    def __init__(self):
        self._decoder = codecs.getincrementaldecoder("utf-8")()
        self._text = ""
        self._scanner = _ObjectScanner()

    def _clear(self):
        self._text = ""
        self._scanner.reset()

    def feed(self, data):
        """Adds bytes; returns a protocol error text, or None."""
        try:
            self._text += self._decoder.decode(data)
        except UnicodeDecodeError:
            self._decoder.reset()
            self._clear()
            return "Request is not UTF-8"
        if len(self._text) > MAX_REQUEST_BYTES:
            self._clear()
            return TOO_LARGE_TEXT
        return None

    def next_item(self):
        """("request", object), ("error", text), or None until more bytes arrive."""
        text = self._text
        stripped = text.lstrip(_WS)
        if len(stripped) != len(text):
            self._text = text = stripped
            self._scanner.reset()
        if not text:
            return None
        if text[0] != "{":
            try:
                value, end = _DECODER.raw_decode(text)
            except (ValueError, RecursionError):
                self._clear()
                return "error", "Invalid JSON"
            self._text = text[end:]
            self._scanner.reset()
            return "error", "Request must be an object"
        status, end = self._scanner.advance(text)
        if status == "more":
            return None
        if status == "bad":
            self._clear()
            return "error", "Invalid JSON"
        self._text = text[end:]
        self._scanner.reset()
        try:
            value = _DECODER.decode(text[:end])
        except (ValueError, RecursionError):
            return "error", "Invalid JSON"
        return "request", value


# ---------------------------------------------------------------------------
# Handing work to Live's main thread


class _Work(object):
    """One command waiting for Live's main thread."""

    QUEUED, RUNNING, DONE, CANCELLED = range(4)

    def __init__(self, command, handler, params):
        self.command = command
        self.handler = handler
        self.params = params
        self.reply = None
        self._state = _Work.QUEUED
        self._lock = threading.Lock()
        self.done = threading.Event()

    def claim(self):
        """Main thread: True when the work should run (it was not cancelled)."""
        with self._lock:
            if self._state != _Work.QUEUED:
                return False
            self._state = _Work.RUNNING
            return True

    def finish(self, reply):
        with self._lock:
            if self._state == _Work.RUNNING:
                self.reply = reply
                self._state = _Work.DONE
        self.done.set()

    def cancel(self):
        """Client thread: False when the outcome arrived after all."""
        with self._lock:
            if self._state == _Work.DONE:
                return False
            self._state = _Work.CANCELLED
            return True


def _non_finite_path(value, path):
    """Where in a decoded request a number too large for a float sits, or
    None. The JSON reader turns 1e400 into infinity and keeps a long integer
    as it is; Live must never be handed either."""
    if isinstance(value, float):
        return None if math.isfinite(value) else path
    if isinstance(value, int) and not isinstance(value, bool):
        try:
            float(value)
        except OverflowError:
            return path
        return None
    if isinstance(value, dict):
        items = ((path + "." + str(k) if path else str(k), v) for k, v in value.items())
    elif isinstance(value, list):
        items = (("%s[%d]" % (path, i), v) for i, v in enumerate(value))
    else:
        return None
    for where, item in items:
        found = _non_finite_path(item, where)
        if found is not None:
            return found
    return None


def _finite(value, name):
    """A parameter as a float; text such as "inf" or "nan" reads as a float
    too, and is refused before anything is changed."""
    number = float(value)
    if not math.isfinite(number):
        raise ValueError("%s must be a finite number; nothing was changed." % name)
    return number


def _success(result):
    return {"status": "success", "result": result}


def _error(message):
    return {"status": "error", "message": message}


def _encode_reply(reply):
    try:
        text = json.dumps(reply, ensure_ascii=True, allow_nan=False)
    except (TypeError, ValueError) as exc:
        text = json.dumps(_error("Unserialisable result: %s" % exc), ensure_ascii=True)
    return text.encode("utf-8")


# ---------------------------------------------------------------------------
# Reading Live's object model (main thread only)


def _prop(obj, name, default=None):
    """Live raises a general runtime error for a property an object lacks."""
    try:
        return getattr(obj, name)
    except Exception:
        return default


def _float_or_none(obj, name):
    try:
        return float(getattr(obj, name))
    except Exception:
        return None


def _display(parameter, value):
    try:
        return parameter.str_for_value(value)
    except Exception:
        return None


def _display_number(parameter, value):
    text = _display(parameter, value)
    if text is None:
        return None
    text = str(text).strip().lower()
    start = 0
    while start < len(text) and text[start] not in "0123456789.-":
        start += 1
    end = start
    while end < len(text) and text[end] in "0123456789.-":
        end += 1
    run = text[start:end]
    if run in ("", "-", "."):
        return None
    try:
        number = float(run)
    except ValueError:
        return None
    if text[end:].strip().startswith("k"):
        number *= 1000.0
    return number


def _clamp(value, lo, hi):
    return max(lo, min(hi, value))


def _display_level(parameter, value):
    """The display number for the search, reading "-inf" (the silent end of a
    gain) as minus infinity: it is the lowest level, not a text without one."""
    text = _display(parameter, value)
    if text is not None and str(text).strip().lower().startswith("-inf"):
        return float("-inf")
    return _display_number(parameter, value)


def _value_for_display(parameter, target):
    lo = float(parameter.min)
    hi = float(parameter.max)
    lo_end = _display_level(parameter, lo)
    hi_end = _display_level(parameter, hi)
    if lo_end is None or hi_end is None:
        return _clamp(target, lo, hi)
    rising = hi_end >= lo_end
    for _ in range(40):
        mid = (lo + hi) / 2.0
        shown = _display_level(parameter, mid)
        if shown is None:
            break
        if (shown < target) == rising:
            lo = mid
        else:
            hi = mid
    # The interval closes on a step of the display text; its midpoint may show
    # either neighbour (2.49 kHz for 2500), so take the end that shows nearer.
    lo_shown = _display_level(parameter, lo)
    hi_shown = _display_level(parameter, hi)
    if lo_shown is None or hi_shown is None:
        return (lo + hi) / 2.0
    return lo if abs(lo_shown - target) < abs(hi_shown - target) else hi


def _value_for_db(parameter, target):
    lo = float(parameter.min)
    hi = float(parameter.max)
    for _ in range(40):
        mid = (lo + hi) / 2.0
        try:
            text = str(parameter.str_for_value(mid)).replace("dB", "").strip()
            shown = -120.0 if text in ("-inf", "") else float(text)
        except Exception:
            break
        if shown < target:
            lo = mid
        else:
            hi = mid
    return hi


def _live_version():
    try:
        app = Live.Application.get_application()
        return "%d.%d.%d" % (app.get_major_version(), app.get_minor_version(), app.get_bugfix_version())
    except Exception:
        return ""


def _colour(track):
    value = _prop(track, "color", 0x888888)
    try:
        return "#%06x" % (int(value) & 0xFFFFFF)
    except Exception:
        return "#888888"


def _given(params, name):
    return params.get(name) is not None


def _effect_kind(device):
    text = ("%s %s" % (_prop(device, "class_name", ""), _prop(device, "name", ""))).lower()
    for word in ("reverb", "verb", "hall", "plate", "room", "chamber", "convolution", "hybrid"):
        if word in text:
            return "reverb"
    for word in ("delay", "echo", "slap", "pingpong", "ping pong", "tap"):
        if word in text:
            return "delay"
    return ""


_TRACK_KEYS = ("track_index", "return_index")


def _track_reference(params):
    """The track reference of a command that also takes its track as "target":
    a track reference object ({"track_index"} or {"return_index"}), a track as
    get_tracks and get_routing describe it ({"kind", "index"}), or a bare track
    index. Without a target, the parameters themselves are the reference."""
    target = params.get("target")
    if target is None:
        return params
    if any(_given(params, key) for key in _TRACK_KEYS):
        raise ValueError("Give the track as track_index or return_index, or as target, not both.")
    if isinstance(target, (int, float)) and not isinstance(target, bool):
        return {"track_index": target}
    if isinstance(target, dict):
        if any(_given(target, key) for key in _TRACK_KEYS):
            return target
        kind = target.get("kind")
        if kind == "master":
            return {"track_index": -1}
        if kind in ("track", "return") and _given(target, "index"):
            return {kind + "_index": target["index"]}
    # An empty or unreadable target must not fall back to the first track.
    raise ValueError("The target names no track: give track_index or return_index.")


def _describe_device(index, device):
    name = _prop(device, "name", "")
    return {
        "index": index,
        "name": name,
        "class_name": _prop(device, "class_name", ""),
        "active": bool(_prop(device, "is_active", True)),
        "kestrine": "kestrine" in str(name).lower(),
    }


def _describe_devices(track, with_kind=False):
    described = []
    for index, device in enumerate(_prop(track, "devices", ())):
        entry = _describe_device(index, device)
        if with_kind:
            entry["kind"] = _effect_kind(device)
        described.append(entry)
    return described


def _find_parameter(device, name):
    for parameter in _prop(device, "parameters", ()):
        if _prop(parameter, "name", None) == name:
            return parameter
    return None


def _is_eq(device):
    return _prop(device, "class_name", "") == "Eq8" or _prop(device, "name", "") == "EQ Eight"


def _eq_bands(device):
    by_name = {}
    for parameter in _prop(device, "parameters", ()):
        name = _prop(parameter, "name", None)
        if name is not None and name not in by_name:
            by_name[name] = parameter
    bands = []
    for band in range(1, 9):
        on = by_name.get("%d Filter On A" % band)
        kind = by_name.get("%d Filter Type A" % band)
        frequency = by_name.get("%d Frequency A" % band)
        gain = by_name.get("%d Gain A" % band)
        if on is None or kind is None or frequency is None:
            continue
        kind_value = kind.value
        try:
            kind_name = list(kind.value_items)[int(round(kind_value))]
        except Exception:
            kind_name = str(kind_value)
        hz = _display_number(frequency, frequency.value)
        bands.append({
            "band": band,
            "on": on.value > 0.5,
            "type": kind_name,
            "hz": hz if hz is not None else float(frequency.value),
            "gain": float(gain.value) if gain is not None else 0.0,
        })
    return bands


def _find_browser_item(root, name, depth=0):
    if depth >= 7:
        return None
    for child in _prop(root, "children", ()):
        try:
            if child.is_loadable and child.name == name:
                return child
        except Exception:
            continue
        found = _find_browser_item(child, name, depth + 1)
        if found is not None:
            return found
    return None


# ---------------------------------------------------------------------------
# The control surface


class KestrineLive(ControlSurface):

    def __init__(self, c_instance):
        ControlSurface.__init__(self, c_instance)
        self._link_server = None
        self._link_thread = None
        self._link_clients = []
        self._link_clients_lock = threading.Lock()
        self._link_running = False
        self._link_main_thread = threading.current_thread()
        self._link_song = self.song()
        self._link_inbox = queue.Queue()
        self._link_logs = collections.deque(maxlen=200)
        self._link_live_version = _live_version()
        self.log_message("KestrineLive %s starting" % BRIDGE_VERSION)
        if _PORT_NOTE:
            self.log_message(_PORT_NOTE)
        if _read_link_key() is None:
            self.log_message("KestrineLive: no usable %s beside the script; Kestrine's requests will be refused "
                             "until it installs one" % KEY_FILE_NAME)
        self._start_server()
        if self._link_running:
            self.show_message("Kestrine: listening on port %d" % PORT)

    # -- lifecycle ----------------------------------------------------------

    def disconnect(self):
        self._link_running = False
        server = self._link_server
        self._link_server = None
        if server is not None:
            _close_socket(server)
        with self._link_clients_lock:
            clients = list(self._link_clients)
            del self._link_clients[:]
        for conn in clients:
            _close_socket(conn)
        if self._link_thread is not None:
            self._link_thread.join(1.0)
        self._flush_logs()
        ControlSurface.disconnect(self)
        self.log_message("KestrineLive stopped")

    def update_display(self):
        ControlSurface.update_display(self)
        self._flush_logs()
        self._run_queued_work()

    # -- logging from any thread ----------------------------------------------

    def _log(self, text):
        if threading.current_thread() is self._link_main_thread:
            self.log_message(text)
        else:
            self._link_logs.append(text)

    def _flush_logs(self):
        while True:
            try:
                text = self._link_logs.popleft()
            except IndexError:
                return
            self.log_message(text)

    # -- server ---------------------------------------------------------------

    def _start_server(self):
        server = None
        try:
            server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.bind((HOST, PORT))
            server.listen(5)
            server.settimeout(1.0)
        except Exception as exc:
            if server is not None:
                _close_socket(server)
            self.log_message("KestrineLive: could not open port %d: %s" % (PORT, exc))
            self.show_message("Kestrine: port %d is busy (%s)" % (PORT, exc))
            return
        self._link_server = server
        self._link_running = True
        self._link_thread = threading.Thread(target=self._accept_loop, args=(server,),
                                               name="KestrineLive accept")
        self._link_thread.daemon = True
        self._link_thread.start()

    def _accept_loop(self, server):
        while self._link_running:
            try:
                conn, _ = server.accept()
            except socket.timeout:
                continue
            except Exception as exc:
                if not self._link_running:
                    break
                self._log("KestrineLive accept error: %s" % exc)
                time.sleep(0.5)
                continue
            conn.settimeout(None)
            with self._link_clients_lock:
                full = len(self._link_clients) >= MAX_CLIENTS
                if not full and self._link_running:
                    self._link_clients.append(conn)
            if full or not self._link_running:
                if full:
                    self._log("KestrineLive: refused a connection; %d clients are already connected" % MAX_CLIENTS)
                _close_socket(conn)
                continue
            worker = threading.Thread(target=self._client_loop, args=(conn,), name="KestrineLive client")
            worker.daemon = True
            worker.start()

    def _client_loop(self, conn):
        key = _read_link_key()
        reader = _RequestReader()
        peer = _Peer(conn)
        first = True
        try:
            while self._link_running:
                if peer.backlog:
                    data = peer.backlog.pop(0)
                else:
                    data = peer.receive(IDLE_CHECK_S)
                    if data is None:
                        if _idle_clock() - peer.last_request >= IDLE_LIMIT_S:
                            self._log(IDLE_TEXT % IDLE_LIMIT_S)
                            break
                        continue
                if not data:
                    break
                if first:
                    head = data.lstrip(_WS_BYTES)
                    if head:
                        first = False
                        if head[0] not in _JSON_FIRST_BYTES:
                            self._log("KestrineLive: closed a connection that did not start with JSON")
                            break
                problem = reader.feed(data)
                if problem is not None:
                    conn.sendall(_encode_reply(_error(problem)))
                    if problem == TOO_LARGE_TEXT:
                        break
                    continue
                if not self._serve_ready_requests(peer, reader, key):
                    break
        except Exception as exc:
            if self._link_running:
                self._log("KestrineLive client error: %s" % exc)
        finally:
            _close_socket(conn)
            with self._link_clients_lock:
                if conn in self._link_clients:
                    self._link_clients.remove(conn)

    def _serve_ready_requests(self, peer, reader, key):
        """Answers every complete request; False when the connection must end."""
        conn = peer.conn
        while self._link_running:
            item = reader.next_item()
            if item is None:
                return True
            kind, value = item
            if kind == "error":
                conn.sendall(_encode_reply(_error(value)))
                continue
            supplied = value.pop("key", None)
            if not _key_matches(supplied, key):
                self._log("KestrineLive: refused a request without the right link key")
                conn.sendall(_encode_reply(_error(NO_KEY_TEXT if key is None else WRONG_KEY_TEXT)))
                return False
            reply = self._process(value, peer)
            if reply is None:
                return False
            conn.sendall(_encode_reply(reply))
            peer.last_request = _idle_clock()
        return False

    # -- dispatch ---------------------------------------------------------------

    def _process(self, request, peer=None):
        """The reply for one request, or None when its client went away."""
        where = _non_finite_path(request, "")
        if where is not None:
            return _error(NOT_FINITE_TEXT % where)
        command = request.get("type", "")
        params = request.get("params")
        if not params:
            params = {}
        handler = COMMANDS.get(command) if isinstance(command, str) else None
        if handler is None:
            return _error("Unknown command: %s" % (command,))
        if not isinstance(params, dict):
            return _error("Request params must be an object")
        if command in ("hello", "ping"):
            return self._execute(command, handler, params)
        if threading.current_thread() is self._link_main_thread:
            return self._execute(command, handler, params)
        work = _Work(command, handler, params)
        self._link_inbox.put(work)
        return self._await(work, peer)

    def _await(self, work, peer):
        deadline = time.monotonic() + COMMAND_TIMEOUT_S
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                if work.cancel():
                    self._log("KestrineLive %s timed out after %.0f s" % (work.command, COMMAND_TIMEOUT_S))
                    return _error(TIMEOUT_TEXT)
                return work.reply
            if work.done.wait(min(remaining, WAIT_SLICE_S)):
                return work.reply
            if not self._link_running or (peer is not None and peer.gone()):
                if work.cancel():
                    self._log("KestrineLive dropped %s: its client went away before Live ran it" % work.command)
                    return None
                return work.reply

    def _run_queued_work(self):
        while True:
            try:
                work = self._link_inbox.get_nowait()
            except queue.Empty:
                return
            if work.claim():
                work.finish(self._execute(work.command, work.handler, work.params))

    def _execute(self, command, handler, params):
        try:
            return _success(handler(self, params))
        except Exception as exc:
            self._log("KestrineLive %s failed: %s\n%s" % (command, exc, traceback.format_exc()))
            return _error(str(exc))

    # -- references ---------------------------------------------------------

    def _track(self, params):
        if _given(params, "return_index"):
            index = int(params["return_index"])
            returns = list(self._link_song.return_tracks)
            if index < 0 or index >= len(returns):
                raise IndexError("Return track %d does not exist" % index)
            return returns[index]
        index = int(params.get("track_index", 0))
        if index == -1:
            return self._link_song.master_track
        tracks = list(self._link_song.tracks)
        if index < 0 or index >= len(tracks):
            raise IndexError("Track %d does not exist" % index)
        return tracks[index]

    def _device(self, params):
        track = self._track(params)
        index = int(params.get("device_index", 0))
        devices = list(track.devices)
        if index < 0 or index >= len(devices):
            raise IndexError("Device %d does not exist on %s" % (index, track.name))
        return track, devices[index], index

    # -- commands: link -------------------------------------------------------

    def _cmd_hello(self, params):
        return {"bridge": "KestrineLive", "version": BRIDGE_VERSION, "port": PORT,
                "live_version": self._link_live_version}

    def _cmd_ping(self, params):
        return {"pong": True, "time": time.time()}

    # -- commands: reading the set ----------------------------------------------

    def _cmd_get_session_info(self, params):
        song = self._link_song
        return {
            "live_version": _live_version(),
            "tempo": float(song.tempo),
            "signature_numerator": int(song.signature_numerator),
            "signature_denominator": int(song.signature_denominator),
            "is_playing": bool(song.is_playing),
            "current_song_time": float(song.current_song_time),
            "song_length": float(_prop(song, "song_length", 0.0)),
            "loop": bool(_prop(song, "loop", False)),
            "loop_start": float(_prop(song, "loop_start", 0.0)),
            "loop_length": float(_prop(song, "loop_length", 0.0)),
            "track_count": len(song.tracks),
            "return_track_count": len(song.return_tracks),
            "scene_count": len(song.scenes),
        }

    def _describe_track(self, track, index, kind):
        mixer = _prop(track, "mixer_device", None)
        volume = _prop(mixer, "volume", None)
        panning = _prop(mixer, "panning", None)
        volume_value = _float_or_none(volume, "value")
        pan_value = _float_or_none(panning, "value")
        entry = {
            "index": index,
            "kind": kind,
            "name": _prop(track, "name", ""),
            "colour": _colour(track),
            "muted": bool(_prop(track, "mute", False)),
            "soloed": bool(_prop(track, "solo", False)),
            "volume": round(volume_value, 4) if volume_value is not None else 0.0,
            "pan": round(pan_value, 4) if pan_value is not None else 0.0,
            "devices": _describe_devices(track),
        }
        if kind == "track":
            if _prop(track, "has_midi_input", False):
                entry["type"] = "midi"
            elif _prop(track, "has_audio_input", False):
                entry["type"] = "audio"
            else:
                entry["type"] = "group"
            entry["armed"] = bool(_prop(track, "arm", False)) if _prop(track, "can_be_armed", False) else None
            entry["is_group"] = bool(_prop(track, "is_foldable", False))
            group = _prop(track, "group_track", None)
            if group is not None:
                entry["group"] = _prop(group, "name", "")
        volume_text = _display(volume, volume_value) if volume_value is not None else None
        entry["volume_db"] = volume_text if volume_text is not None else ""
        sends = []
        for send_index, send in enumerate(_prop(mixer, "sends", ()) or ()):
            value = _float_or_none(send, "value")
            text = _display(send, value) if value is not None else None
            sends.append({"index": send_index,
                          "value": round(value, 4) if value is not None else 0.0,
                          "display": text if text is not None else ""})
        entry["sends"] = sends
        return entry

    def _cmd_get_tracks(self, params):
        song = self._link_song
        return {
            "tracks": [self._describe_track(t, i, "track") for i, t in enumerate(song.tracks)],
            "returns": [self._describe_track(t, i, "return") for i, t in enumerate(song.return_tracks)],
            "master": self._describe_track(song.master_track, -1, "master"),
        }

    def _cmd_get_track_meters(self, params):
        track = self._track(params)
        return {
            "track": track.name,
            "left": _float_or_none(track, "output_meter_left"),
            "right": _float_or_none(track, "output_meter_right"),
            "peak": _float_or_none(track, "output_meter_level"),
        }

    def _cmd_get_all_meters(self, params):
        song = self._link_song
        return {
            "tracks": [{"index": i, "level": _float_or_none(t, "output_meter_level")}
                       for i, t in enumerate(song.tracks)],
            "master": _float_or_none(song.master_track, "output_meter_level"),
            "is_playing": bool(song.is_playing),
            "returns": [{"index": i, "level": _float_or_none(t, "output_meter_level")}
                        for i, t in enumerate(song.return_tracks)],
        }

    def _cmd_get_locators(self, params):
        song = self._link_song
        locators = []
        for cue in _prop(song, "cue_points", ()) or ():
            time_beats = _float_or_none(cue, "time")
            if time_beats is None:
                continue
            locators.append({"name": _prop(cue, "name", "") or "", "time": time_beats})
        locators.sort(key=lambda entry: entry["time"])
        return {"locators": locators}

    def _routing_entry(self, track, index, kind, return_names):
        sends = []
        mixer = _prop(track, "mixer_device", None)
        for send_index, send in enumerate(_prop(mixer, "sends", ()) or ()):
            value = _float_or_none(send, "value")
            if send_index < len(return_names):
                name = return_names[send_index]
            else:
                name = "Return %d" % send_index
            sends.append({"index": send_index, "name": name,
                          "value": round(value, 4) if value is not None else 0.0})
        return {
            "index": index,
            "kind": kind,
            "name": _prop(track, "name", ""),
            "colour": _colour(track),
            "muted": bool(_prop(track, "mute", False)),
            "sends": sends,
            "devices": _describe_devices(track, with_kind=True),
        }

    def _cmd_get_routing(self, params):
        song = self._link_song
        returns = list(song.return_tracks)
        return_names = [_prop(t, "name", "Return %d" % i) for i, t in enumerate(returns)]
        return {
            "tracks": [self._routing_entry(t, i, "track", return_names) for i, t in enumerate(song.tracks)],
            "returns": [self._routing_entry(t, i, "return", return_names) for i, t in enumerate(returns)],
            "master": self._routing_entry(song.master_track, -1, "master", return_names),
        }

    def _eq_audit_entry(self, track, index, kind):
        eqs = []
        for device_index, device in enumerate(_prop(track, "devices", ())):
            if _is_eq(device):
                eqs.append({"index": device_index,
                            "name": _prop(device, "name", ""),
                            "active": bool(_prop(device, "is_active", True)),
                            "bands": _eq_bands(device)})
        return {"index": index, "kind": kind, "name": _prop(track, "name", ""),
                "devices": _describe_devices(track, with_kind=True), "eqs": eqs}

    def _cmd_get_eq_audit(self, params):
        song = self._link_song
        return {
            "tracks": [self._eq_audit_entry(t, i, "track") for i, t in enumerate(song.tracks)],
            "returns": [self._eq_audit_entry(t, i, "return") for i, t in enumerate(song.return_tracks)],
        }

    def _cmd_get_selection(self, params):
        song = self._link_song
        selected = -2
        try:
            chosen = song.view.selected_track
            for index, track in enumerate(song.tracks):
                if track == chosen:
                    selected = index
                    break
            else:
                if chosen == song.master_track:
                    selected = -1
        except Exception:
            selected = -2
        return {
            "selected_track": selected,
            "loop": {"on": bool(_prop(song, "loop", False)),
                     "start": float(_prop(song, "loop_start", 0.0)),
                     "length": float(_prop(song, "loop_length", 0.0))},
            "song_time": float(song.current_song_time),
            "signature_numerator": int(song.signature_numerator),
        }

    # -- commands: devices --------------------------------------------------

    def _cmd_load_device(self, params):
        name = params.get("name", "EQ Eight")
        track = self._track(params)
        app = Live.Application.get_application()
        browser = app.browser
        item = _find_browser_item(browser.audio_effects, name)
        if item is None:
            raise KeyError("Live's browser has no audio effect called %s" % name)
        song = self._link_song
        unfolded = []
        group = _prop(track, "group_track", None)
        while group is not None:
            if _prop(group, "fold_state", 0):
                group.fold_state = 0
                unfolded.append(group)
            group = _prop(group, "group_track", None)
        song.view.selected_track = track
        before_index = params.get("before_device_index")
        if before_index is not None:
            before_index = int(before_index)
            devices = list(track.devices)
            if before_index > 0 and before_index - 1 < len(devices):
                song.view.select_device(devices[before_index - 1])
            elif before_index == 0 and devices:
                song.view.select_device(devices[-1])
        before = list(track.devices)
        try:
            browser.load_item(item)
        finally:
            for group in unfolded:
                group.fold_state = 1
        after = list(track.devices)
        # The new device is the one that was not in the chain before, whatever
        # its name: an EQ Eight already on the track must not be mistaken for it.
        loaded_index = -1
        for index, device in enumerate(after):
            if device not in before:
                loaded_index = index
                break
        return {"track": track.name, "device_index": loaded_index, "devices": _describe_devices(track)}

    def _cmd_get_device_parameters(self, params):
        track, device, _ = self._device(params)
        described = []
        for index, parameter in enumerate(device.parameters):
            value = float(parameter.value)
            quantized = bool(parameter.is_quantized)
            entry = {
                "index": index,
                "name": parameter.name,
                "value": value,
                "min": float(parameter.min),
                "max": float(parameter.max),
                "quantized": quantized,
                "enabled": bool(_prop(parameter, "is_enabled", True)),
            }
            text = _display(parameter, value)
            if text is not None:
                entry["display"] = text
            if quantized:
                try:
                    entry["items"] = [str(item) for item in parameter.value_items]
                except Exception:
                    pass
            described.append(entry)
        return {"track": track.name, "device": device.name, "parameters": described}

    def _cmd_set_device_parameter(self, params):
        track, device, _ = self._device(params)
        parameters = list(device.parameters)
        wanted = params.get("parameter", 0)
        index = None
        if isinstance(wanted, int) and not isinstance(wanted, bool):
            index = wanted
        elif isinstance(wanted, float) and wanted.is_integer():
            index = int(wanted)
        if index is not None:
            if index < 0 or index >= len(parameters):
                raise IndexError("Parameter %d does not exist" % index)
            parameter = parameters[index]
        else:
            parameter = None
            for candidate in parameters:
                if candidate.name == wanted:
                    parameter = candidate
                    break
            if parameter is None:
                raise KeyError("Parameter not found: %s" % (wanted,))
        if not _prop(parameter, "is_enabled", True):
            raise ValueError("Parameter is disabled: %s" % parameter.name)
        quantized = bool(parameter.is_quantized)
        if _given(params, "target_display") and not quantized:
            value = _value_for_display(parameter, _finite(params["target_display"], "target_display"))
        else:
            value = _finite(params["value"], "value")
        value = _clamp(value, float(parameter.min), float(parameter.max))
        if quantized:
            value = float(round(value))
        parameter.value = value
        result = {"track": track.name, "device": device.name, "parameter": parameter.name,
                  "value": float(parameter.value)}
        text = _display(parameter, parameter.value)
        if text is not None:
            result["display"] = text
        return result

    def _cmd_set_device_enabled(self, params):
        track, device, _ = self._device(params)
        enabled = bool(params.get("enabled", True))
        switch = _find_parameter(device, "Device On")
        if switch is not None:
            switch.value = 1.0 if enabled else 0.0
        return {"track": track.name, "device": device.name, "enabled": enabled}

    def _cmd_set_devices_enabled(self, params):
        track = self._track(_track_reference(params))
        enabled = bool(params.get("enabled", True))
        devices = list(track.devices)
        # Every index is read before any device changes, so a bad one changes nothing.
        wanted = [int(index) for index in params.get("devices") or []]
        previous = []
        for index in wanted:
            if index < 0 or index >= len(devices):
                continue
            switch = _find_parameter(devices[index], "Device On")
            if switch is None:
                continue
            previous.append({"index": index, "enabled": switch.value > 0.5})
            switch.value = 1.0 if enabled else 0.0
        return {"track": track.name, "enabled": enabled, "previous": previous}

    def _cmd_move_device(self, params):
        track, device, _ = self._device(params)
        to_index = int(params.get("to_index", len(track.devices)))
        self._link_song.move_device(device, track, to_index)
        return {"track": track.name, "devices": _describe_devices(track)}

    def _cmd_delete_device(self, params):
        track, device, index = self._device(params)
        name = device.name
        track.delete_device(index)
        return {"track": track.name, "removed": name, "devices": _describe_devices(track)}

    # -- commands: tracks and mixer -------------------------------------------

    def _cmd_set_track_name(self, params):
        track = self._track(params)
        track.name = str(params["name"])
        return {"track_index": params.get("track_index", 0), "name": track.name}

    def _cmd_set_track_mute(self, params):
        track = self._track(params)
        track.mute = bool(params.get("mute", True))
        return {"track": track.name, "muted": bool(track.mute)}

    def _cmd_set_track_solo(self, params):
        track = self._track(params)
        track.solo = bool(params.get("solo", True))
        return {"track": track.name, "soloed": bool(track.solo)}

    def _cmd_set_track_volume(self, params):
        track = self._track(params)
        volume = track.mixer_device.volume
        if _given(params, "db"):
            value = _value_for_db(volume, _finite(params["db"], "db"))
        else:
            value = _clamp(_finite(params.get("value", 0.85), "value"), float(volume.min), float(volume.max))
        volume.value = value
        return {"track": track.name, "value": float(volume.value), "display": _display(volume, volume.value)}

    def _cmd_set_track_pan(self, params):
        track = self._track(params)
        panning = track.mixer_device.panning
        pan = _clamp(_finite(params.get("pan", 0.0), "pan"), -1.0, 1.0)
        panning.value = pan
        return {"track": track.name, "pan": float(panning.value), "display": _display(panning, panning.value)}

    def _cmd_set_send(self, params):
        track = self._track(params)
        index = int(params.get("send_index", 0))
        sends = list(track.mixer_device.sends)
        if index < 0 or index >= len(sends):
            raise IndexError("%s has no send %d" % (track.name, index))
        send = sends[index]
        if _given(params, "db"):
            value = _value_for_db(send, _finite(params["db"], "db"))
        else:
            value = _clamp(_finite(params.get("value", 0.0), "value"), float(send.min), float(send.max))
        send.value = value
        return {"track": track.name, "send": index, "value": float(send.value), "display": _display(send, send.value)}

    # -- commands: transport ------------------------------------------------

    def _cmd_start_playback(self, params):
        self._link_song.start_playing()
        return {"playing": True}

    def _cmd_stop_playback(self, params):
        self._link_song.stop_playing()
        return {"playing": False}

    def _cmd_set_song_time(self, params):
        self._link_song.current_song_time = _finite(params.get("beats", 0.0), "beats")
        return {"current_song_time": float(self._link_song.current_song_time)}

    def _cmd_set_loop(self, params):
        song = self._link_song
        # Both numbers are read before anything is set, so a bad one changes nothing.
        start = _finite(params["start"], "start") if _given(params, "start") else None
        length = _finite(params["length"], "length") if _given(params, "length") else None
        if _given(params, "on"):
            song.loop = bool(params["on"])
        if start is not None:
            song.loop_start = start
        if length is not None:
            song.loop_length = length
        return {"on": bool(song.loop), "start": float(song.loop_start), "length": float(song.loop_length)}

    def _cmd_play_from(self, params):
        song = self._link_song
        if _given(params, "beats"):
            start = max(0.0, _finite(params["beats"], "beats"))
            song.current_song_time = start
        else:
            start = float(song.current_song_time)
        if not song.is_playing:
            song.continue_playing()
        return {"playing": True, "from": start}

    def _cmd_set_song(self, params):
        song = self._link_song
        if _given(params, "back_to_arranger"):
            song.back_to_arranger = bool(params["back_to_arranger"])
        return {"back_to_arranger": bool(song.back_to_arranger)}

    def _cmd_undo(self, params):
        song = self._link_song
        if params.get("redo", False):
            if not song.can_redo:
                raise ValueError("Nothing to redo")
            song.redo()
            return {"redone": True}
        if not song.can_undo:
            raise ValueError("Nothing to undo")
        song.undo()
        return {"undone": True}


def _close_socket(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except Exception:
        pass
    try:
        sock.close()
    except Exception:
        pass


class _Peer(object):
    """The client end of one connection, watched while its command waits.

    Reads are non-blocking rather than through select(), which fails on
    descriptors above 1024, and Live keeps many files open."""

    def __init__(self, conn):
        self.conn = conn
        self.backlog = []       # bytes read while a command waited, served next
        self.done_sending = False
        self.last_request = _idle_clock()  # when the last complete request was answered

    def receive(self, wait_s):
        """The next bytes (empty at the end of the stream), or None when none came
        within wait_s. Only this read waits so: replies are still written whole."""
        self.conn.settimeout(wait_s)
        try:
            return self.conn.recv(RECV_BYTES)
        except socket.timeout:
            return None
        finally:
            self.conn.settimeout(None)

    def gone(self):
        """True once the connection can no longer be written to."""
        if self.done_sending:
            return self._probe()
        if sum(len(chunk) for chunk in self.backlog) > MAX_REQUEST_BYTES:
            return False
        try:
            data = self._without_blocking(self.conn.recv, RECV_BYTES)
        except (BlockingIOError, socket.timeout):
            return False
        except Exception:
            return True
        if data:
            self.backlog.append(data)
            return False
        # End of stream says only that the client has finished sending: one
        # that shut just its sending side still waits for the reply.
        self.done_sending = True
        return self._probe()

    def _probe(self):
        """Writes JSON white space, which a reader skips before a reply. A
        client that closed altogether answers the first probe with a reset,
        which the next probe finds."""
        try:
            if self.conn.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                return True
            self._without_blocking(self.conn.send, PROBE)
        except (BlockingIOError, socket.timeout):
            return False  # its buffer is full: still connected, just not reading yet
        except Exception:
            return True
        return False

    def _without_blocking(self, operation, argument):
        self.conn.settimeout(0.0)
        try:
            return operation(argument)
        finally:
            self.conn.settimeout(None)


COMMANDS = collections.OrderedDict([
    ("hello", KestrineLive._cmd_hello),
    ("ping", KestrineLive._cmd_ping),
    ("get_session_info", KestrineLive._cmd_get_session_info),
    ("get_tracks", KestrineLive._cmd_get_tracks),
    ("get_track_meters", KestrineLive._cmd_get_track_meters),
    ("get_all_meters", KestrineLive._cmd_get_all_meters),
    ("get_locators", KestrineLive._cmd_get_locators),
    ("get_routing", KestrineLive._cmd_get_routing),
    ("load_device", KestrineLive._cmd_load_device),
    ("set_track_name", KestrineLive._cmd_set_track_name),
    ("set_track_mute", KestrineLive._cmd_set_track_mute),
    ("set_track_solo", KestrineLive._cmd_set_track_solo),
    ("get_device_parameters", KestrineLive._cmd_get_device_parameters),
    ("set_device_parameter", KestrineLive._cmd_set_device_parameter),
    ("set_device_enabled", KestrineLive._cmd_set_device_enabled),
    ("set_devices_enabled", KestrineLive._cmd_set_devices_enabled),
    ("get_eq_audit", KestrineLive._cmd_get_eq_audit),
    ("start_playback", KestrineLive._cmd_start_playback),
    ("stop_playback", KestrineLive._cmd_stop_playback),
    ("set_song_time", KestrineLive._cmd_set_song_time),
    ("get_selection", KestrineLive._cmd_get_selection),
    ("set_loop", KestrineLive._cmd_set_loop),
    ("play_from", KestrineLive._cmd_play_from),
    ("set_song", KestrineLive._cmd_set_song),
    ("set_track_volume", KestrineLive._cmd_set_track_volume),
    ("set_track_pan", KestrineLive._cmd_set_track_pan),
    ("set_send", KestrineLive._cmd_set_send),
    ("move_device", KestrineLive._cmd_move_device),
    ("delete_device", KestrineLive._cmd_delete_device),
    ("undo", KestrineLive._cmd_undo),
])
