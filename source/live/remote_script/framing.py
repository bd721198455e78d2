# Requests off a byte stream and replies onto it. Requests come back to back with nothing
# between them, so a request ends where its JSON object ends. The standard decoder reads each
# one; what it adds here is telling a request that can never parse (answered at once with
# "Invalid JSON") from one whose rest is still on its way (waited for).

import codecs
import json
import re

from . import settings


def _refuse_constant(name):
    raise ValueError("%s is not JSON" % name)


_DECODER = json.JSONDecoder(parse_constant=_refuse_constant)

_WS = " \t\r\n"
WS_BYTES = b" \t\r\n"
# The bytes a JSON value can begin with. HTTP methods are upper case and a TLS
# greeting begins with 0x16, so neither passes.
JSON_FIRST_BYTES = frozenset(bytearray(b'{["-0123456789tfn'))

# Where the decoder stopped, the text may hold the beginning of one value that the end cut
# off: a literal, a number still waiting for a digit, or an open string, perhaps inside an
# escape. This is what finishes each.
_LITERAL_REST = {"t": "rue", "tr": "ue", "tru": "e", "f": "alse", "fa": "lse", "fal": "se",
                 "fals": "e", "n": "ull", "nu": "ll", "nul": "l"}
_NUMBER_CUT = re.compile(r"-\Z|(?<=[0-9])(?:\.|[eE][-+]?)\Z")
_ESCAPE_CUT = re.compile(r"(?<=\\)u[0-9a-fA-F]{0,4}\Z")
# Characters that go on an open string without ending it or starting an escape.
_PLAIN_RUN = re.compile(r'[^"\\\x00-\x1f]*')


def _finishing(text, stop):
    """Text that would finish a value cut off at the end, seen from the decoder's stop; None
    when nothing there is a cut-off value."""
    rest = text[stop:]
    if rest in _LITERAL_REST:
        return _LITERAL_REST[rest]
    if _NUMBER_CUT.match(text, stop):
        return "0"
    if _ESCAPE_CUT.match(text, stop):
        return "0" * (5 - len(rest)) + '"'
    if rest.startswith('"'):
        backslashes = len(rest) - len(rest.rstrip("\\"))
        return 'n"' if backslashes % 2 else '"'
    return None


def _cut_short(text, stop):
    """True when the decoder stopped at `stop` only because the text ran out: what follows is
    white space, or a value that, once finished, the decoder reads on past."""
    if not text[stop:].strip(_WS):
        return True
    ending = _finishing(text, stop)
    if ending is None:
        return False
    try:
        _DECODER.raw_decode(text + ending)
    except json.JSONDecodeError as again:
        return again.pos >= len(text)
    except (ValueError, RecursionError):
        return False
    return True


class RequestReader(object):
    """Turns the bytes of one connection into requests and protocol errors."""

    def __init__(self):
        self._decoder = codecs.getincrementaldecoder("utf-8")()
        self._text = ""
        # While a request waits inside a long open string, where the text read so far ends:
        # more plain characters after it cannot change the verdict, so they are not decoded
        # again (a large request arrives in many reads).
        self._plain_from = None

    def _clear(self):
        self._text = ""
        self._plain_from = None

    def feed(self, data):
        """Adds bytes; returns a protocol error text, or None."""
        try:
            self._text += self._decoder.decode(data)
        except UnicodeDecodeError:
            self._decoder.reset()
            self._clear()
            return "Request is not UTF-8"
        if len(self._text) > settings.MAX_REQUEST_BYTES:
            self._clear()
            return settings.TOO_LARGE_TEXT
        return None

    def next_item(self):
        """("request", object), ("error", text), or None until more bytes arrive."""
        text = self._text = self._text.lstrip(_WS)
        if not text:
            return None
        plain_from, self._plain_from = self._plain_from, None
        if plain_from is not None and _PLAIN_RUN.match(text, plain_from).end() == len(text):
            self._plain_from = len(text)
            return None
        try:
            value, end = _DECODER.raw_decode(text)
        except json.JSONDecodeError as exc:
            # Only an object may wait for the rest of itself.
            if text[0] == "{" and _cut_short(text, exc.pos):
                if _finishing(text, exc.pos) == '"':
                    self._plain_from = len(text)
                return None
            self._clear()
            return "error", "Invalid JSON"
        except (ValueError, RecursionError):
            self._clear()
            return "error", "Invalid JSON"
        self._text = text[end:]
        if not isinstance(value, dict):
            return "error", "Request must be an object"
        return "request", value


def success(result):
    return {"status": "success", "result": result}


def error(message):
    return {"status": "error", "message": message}


def encode_reply(reply):
    try:
        text = json.dumps(reply, ensure_ascii=True, allow_nan=False)
    except (TypeError, ValueError) as exc:
        text = json.dumps(error("Unserialisable result: %s" % exc), ensure_ascii=True)
    return text.encode("utf-8")
