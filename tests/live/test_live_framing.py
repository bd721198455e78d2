"""Reading requests off the byte stream, checked against Python's own JSON reader: a request
still arriving waits, one that can never parse is answered at once."""

import json

import pytest

from live_rig import import_script, install_script

NAMES = ["B\u00e4sse \u00e9t\u00e9", "\u97f3\u697d \u30d9\u30fc\u30b9", "Kick \U0001F941\U0001F600",
         "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627", 'quote " and back\\slash', ""]
REQUESTS = [{"type": "set_track_name", "params": {"track_index": 3, "name": name}, "key": "ab" * 16}
            for name in NAMES] + [
    {"type": "set_loop", "params": {"on": True, "start": -0.5e-3, "length": 1E+2, "list": [[], [1, [2.25]], {}],
                                    "flags": [True, False, None]}},
]


@pytest.fixture(scope="module")
def framing(tmp_path_factory):
    return import_script(install_script(tmp_path_factory.mktemp("script"), None)).framing


def _items(reader):
    items = []
    while True:
        item = reader.next_item()
        if item is None:
            return items
        items.append(item)


@pytest.mark.parametrize("ascii_only", [True, False], ids=["escaped", "utf-8"])
@pytest.mark.parametrize("request_value", REQUESTS, ids=["accents", "cjk", "emoji", "right-to-left", "escapes", "empty",
                                                         "numbers and literals"])
def test_every_byte_of_a_request_but_the_last_waits_and_the_last_gives_it_whole(framing, request_value, ascii_only):
    data = json.dumps(request_value, ensure_ascii=ascii_only).encode("utf-8")
    reader = framing.RequestReader()
    for i in range(len(data) - 1):
        assert reader.feed(data[i:i + 1]) is None
        assert _items(reader) == [], data[:i + 1]
    assert reader.feed(data[-1:]) is None
    assert _items(reader) == [("request", json.loads(data.decode("utf-8")))]


@pytest.mark.parametrize("text", [
    '{"type": ping}',
    '{"type": "ping" "params": {}',
    '{"type": "ping" "par',
    '{"a" "b',
    '{"a": 1 t',
    '{"a": 1 -',
    '{"a": 01',
    '{"a": 1.e',
    '{"a": "x".',
    '{"a": tru}',
    '{"a": Na',
    '{"a": NaN}',
    '{"a": -I',
    '{"a": "b\\q',
    '{"a": "b\\u12g',
    '{"a": "tab\there"',
    '{"a": [1, 2]]',
    '{"a": 1}}',
])
def test_text_that_can_never_parse_is_refused_at_once_and_the_next_request_is_read(framing, text):
    reader = framing.RequestReader()
    assert reader.feed(text.encode("utf-8")) is None
    items = _items(reader)
    if items[0][0] == "request":
        # What is left after a whole object is its own text, refused in turn.
        items = items[1:]
    assert items == [("error", "Invalid JSON")]
    reader.feed(b'{"type": "ping"}')
    assert _items(reader) == [("request", {"type": "ping"})]


def test_requests_back_to_back_are_read_in_order_and_a_partial_one_waits(framing):
    reader = framing.RequestReader()
    reader.feed(b' {"type": "a"}\r\n{"type": "b", "params": {"n": "\\u00e9"}} [1] {"type": "c", "params": {"x": "\\ud83e')
    assert _items(reader) == [("request", {"type": "a"}), ("request", {"type": "b", "params": {"n": "\u00e9"}}),
                              ("error", "Request must be an object")]
    reader.feed(b'\\udd41"}}')
    assert _items(reader) == [("request", {"type": "c", "params": {"x": "\U0001F941"}})]


def _limit(framing):
    return framing.settings.MAX_NUMBER_CHARS


# Numbers whose text is longer than the limit are never converted: a long integer stands as an
# infinity of its sign, anything else as a marker the dispatcher refuses.
@pytest.mark.parametrize("number, expected", [
    ("1" + "0" * 100, float("inf")),
    ("-" + "9" * 100, float("-inf")),
    ("0." + "0" * 100 + "1", "too many digits"),
    ("1" * 70 + "e-60", "too many digits"),
    ("-1." + "5" * 100 + "E+2", "too many digits"),
], ids=["long integer", "long negative integer", "long fraction", "long mantissa", "long negative float"])
def test_numbers_with_too_many_digits_are_not_converted(framing, number, expected):
    reader = framing.RequestReader()
    reader.feed(('{"type": "set_song_time", "params": {"beats": %s, "name": "\u00e9\u97f3\U0001F941"}}' % number)
                .encode("utf-8"))
    [(kind, value)] = _items(reader)
    assert kind == "request"
    beats = value["params"]["beats"]
    if expected == "too many digits":
        assert isinstance(beats, framing.TooManyDigits)
    else:
        assert beats == expected
    assert value["params"]["name"] == "\u00e9\u97f3\U0001F941"


@pytest.mark.parametrize("make", [
    lambda n: "1" * n,
    lambda n: "-" + "7" * (n - 1),
    lambda n: "0." + "3" * (n - 2),
    lambda n: "-2.5e" + "0" * (n - 6) + "1",
], ids=["integer", "negative integer", "fraction", "exponent"])
def test_numbers_up_to_the_limit_read_as_python_reads_them(framing, make):
    number = make(_limit(framing))
    assert len(number) == _limit(framing)
    reader = framing.RequestReader()
    reader.feed(('{"x": %s}' % number).encode("ascii"))
    assert _items(reader) == [("request", json.loads('{"x": %s}' % number))]


class _CountingDecoder(object):
    """The script's decoder, counting the characters each decode may have to read."""

    def __init__(self, inner):
        self.inner = inner
        self.characters = 0

    def raw_decode(self, text, start=0):
        self.characters += len(text) - start
        return self.inner.raw_decode(text, start)


@pytest.mark.parametrize("middle, end", [
    ('"params": {"x": 1' + "0" * 1000000, "}}"),
    ('"params": {"name": "' + "\u00e9\u97f3\u05e9" * 100000, '"}}'),
    ('"params": {"list": [' + "[1, 2.5, true], " * 60000 + "[]", "]}}"),
], ids=["a million digits", "a long string", "a long list"])
def test_a_request_arriving_in_many_reads_is_not_decoded_again_from_its_start_on_each(framing, monkeypatch, middle,
                                                                                      end):
    counting = _CountingDecoder(framing._DECODER)
    monkeypatch.setattr(framing, "_DECODER", counting)
    data = ('{"type": "hello", ' + middle).encode("utf-8")
    reader = framing.RequestReader()
    for at in range(0, len(data), 8192):
        assert reader.feed(data[at:at + 8192]) is None
        assert _items(reader) == []
    reader.feed(end.encode("ascii"))
    [(kind, value)] = _items(reader)
    assert kind == "request" and value["type"] == "hello"
    # Each decode that finds the request unfinished comes after it has doubled, so all of them
    # together read it a few times over, not once per read.
    assert counting.characters <= 6 * len(data)
