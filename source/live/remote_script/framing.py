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


class TooManyDigits(object):
    """Stands for a number written with more characters than any real value needs. It is never
    converted: turning a long run of digits into a number takes time that grows faster than
    the run, and holds the whole interpreter, Live included, while it runs."""

    def __repr__(self):
        return "TooManyDigits()"


TOO_MANY_DIGITS = TooManyDigits()


def _int_or_refuse(digits):
    if len(digits) > settings.MAX_NUMBER_CHARS:
        # More digits than that is far beyond any float, and says so without converting.
        return float("-inf") if digits.startswith("-") else float("inf")
    return int(digits)


def _float_or_refuse(text):
    if len(text) > settings.MAX_NUMBER_CHARS:
        return TOO_MANY_DIGITS
    return float(text)


_DECODER = json.JSONDecoder(parse_constant=_refuse_constant, parse_int=_int_or_refuse,
                            parse_float=_float_or_refuse)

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


def _cut_short(text, start, stop):
    """True when the decoder, reading from `start`, stopped at `stop` only because the text ran
    out: what follows is white space, or a value that, once finished, the decoder reads on past."""
    if not text[stop:].strip(_WS):
        return True
    ending = _finishing(text, stop)
    if ending is None:
        return False
    try:
        _DECODER.raw_decode(text + ending, start)
    except json.JSONDecodeError as again:
        return again.pos >= len(text)
    except (ValueError, RecursionError):
        return False
    return True


_WS_RUN = re.compile(r"[ \t\r\n]*")


class _Brackets(object):
    """Follows the strings and brackets of one request as its text arrives, to tell where its
    outer object closes without decoding it; each character is looked at once."""

    _OUTSIDE = re.compile(r'[^"{}\[\]]*')
    _INSIDE = re.compile(r'[^"\\]*')

    def __init__(self):
        self._depth = 0
        self._in_string = False
        self._escaped = False

    def scan(self, text, at):
        """The index just past the bracket that closes the outer one, or None when the text
        ends first."""
        end = len(text)
        while at < end:
            if self._escaped:
                self._escaped = False
                at += 1
            elif self._in_string:
                at = self._INSIDE.match(text, at).end()
                if at < end:
                    self._in_string = text[at] != '"'
                    self._escaped = self._in_string
                    at += 1
            else:
                at = self._OUTSIDE.match(text, at).end()
                if at < end:
                    c = text[at]
                    at += 1
                    if c == '"':
                        self._in_string = True
                    elif c in "{[":
                        self._depth += 1
                    else:
                        self._depth -= 1
                        if self._depth <= 0:
                            return at
        return None


class RequestReader(object):
    """Turns the bytes of one connection into requests and protocol errors.

    A request arrives in many reads. Decoding all of it again after every read would cost time
    that grows with the square of its size, so a request that opens with "{" is decoded once
    its brackets close; before that, only to learn early that it can never parse, and then
    only each time it has doubled in size."""

    def __init__(self):
        self._decoder = codecs.getincrementaldecoder("utf-8")()
        self._text = ""      # joined text; the current request begins at self._pos
        self._pos = 0
        self._pieces = []    # text read after self._text, joined only when it is decoded
        self._held = 0       # characters of the current request and what follows it
        self._begin(None)

    def _begin(self, first):
        """Starts following a request whose first character is `first`."""
        self._brackets = _Brackets() if first == "{" else None
        self._closes = None  # the request's length once its outer brackets have closed
        self._tried = 0      # its length when a decode last found it unfinished

    def _follow(self, text, at, before):
        """Follows the brackets over text[at:], `before` characters into the request."""
        if self._brackets is not None and self._closes is None:
            end = self._brackets.scan(text, at)
            if end is not None:
                self._closes = before + end - at

    def _clear(self):
        self._text = ""
        self._pos = 0
        self._pieces = []
        self._held = 0
        self._begin(None)

    def feed(self, data):
        """Adds bytes; returns a protocol error text, or None."""
        try:
            piece = self._decoder.decode(data)
        except UnicodeDecodeError:
            self._decoder.reset()
            self._clear()
            return "Request is not UTF-8"
        if self._held == 0:
            # White space between requests is dropped as it comes, so it never piles up.
            piece = piece.lstrip(_WS)
            if not piece:
                return None
            self._text, self._pos = "", 0
            self._begin(piece[0])
        self._follow(piece, 0, self._held)
        self._pieces.append(piece)
        self._held += len(piece)
        if self._held > settings.MAX_REQUEST_BYTES:
            self._clear()
            return settings.TOO_LARGE_TEXT
        return None

    def _whole(self):
        """The held text as one string, the current request beginning at self._pos."""
        if self._pieces:
            self._text = self._text[self._pos:] + "".join(self._pieces)
            self._pos = 0
            self._pieces = []
        return self._text

    def next_item(self):
        """("request", object), ("error", text), or None until more bytes arrive."""
        if self._held == 0:
            return None
        waiting = self._brackets is not None and self._closes is None
        if waiting and self._held < 2 * self._tried:
            return None
        text = self._whole()
        start = self._pos
        try:
            value, end = _DECODER.raw_decode(text, start)
        except json.JSONDecodeError as exc:
            # Only an object may wait for the rest of itself.
            if waiting and _cut_short(text, start, exc.pos):
                self._tried = self._held
                return None
            self._clear()
            return "error", "Invalid JSON"
        except (ValueError, RecursionError):
            self._clear()
            return "error", "Invalid JSON"
        self._pos = _WS_RUN.match(text, end).end()
        self._held = len(text) - self._pos
        if self._held == 0:
            self._clear()
        else:
            self._begin(text[self._pos])
            self._follow(text, self._pos, 0)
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
