"""The wire protocol, the link key and the hand-over to Live's main thread."""

import json
import os
import socket
import threading
import time

import pytest

from live_rig import Client, free_port, script_threads, script_version
from standalone_support import wait_for

TIMEOUT_TEXT = "Live did not answer in time (a dialog open in Live blocks its scripts)"
WRONG_KEY_TEXT = "The link key does not match. Install the script again from Kestrine, then try again."
NO_KEY_TEXT = "KestrineLive has no link key. Install the script again from Kestrine, then try again."
NO_SEAT_TEXT = "Live's script has no free connection: another program on this computer holds it."


def _error(reply):
    assert reply["status"] == "error", reply
    assert set(reply) == {"status", "message"}
    return reply["message"]


# -- framing ------------------------------------------------------------------


def test_two_requests_in_one_send_get_two_replies_in_order(rig):
    with rig.client() as client:
        client.send_raw(client.body("get_session_info") + client.body("ping") +
                        client.body("set_track_mute", {"track_index": 0}))
        first, second, third = client.reply(), client.reply(), client.reply()
    assert first["result"]["tempo"] == 124.0
    assert second["result"]["pong"] is True
    assert third["result"] == {"track": "Kick", "muted": True}


def test_request_sent_byte_by_byte_with_a_split_character_gets_one_reply(rig):
    name = "B\u00e4sse \u2603"
    with rig.client() as client:
        for byte in client.body("set_track_name", {"track_index": 3, "name": name}):
            client.send_raw(bytes([byte]))
            time.sleep(0.001)
        assert client.reply()["result"] == {"track_index": 3, "name": name}
        with pytest.raises(TimeoutError):
            client.reply(timeout=0.3)
    assert rig.set.tracks[3].name == name


def test_incomplete_object_waits_for_the_rest(rig):
    with rig.client() as client:
        body = client.body("ping")
        client.send_raw(body[:12])
        with pytest.raises(TimeoutError):
            client.reply(timeout=0.3)
        client.send_raw(body[12:])
        assert client.reply()["result"]["pong"] is True


@pytest.mark.parametrize("raw, message", [
    (b"[1]", "Request must be an object"),
    (b'"text"', "Request must be an object"),
    (b"hello there", "Invalid JSON"),
    (b'{"type": ping}', "Invalid JSON"),
    (b'{"type": "ping" "params": {}', "Invalid JSON"),
    (b'{"type": "ping", "params": {"a": 01', "Invalid JSON"),
    (b'{"type": "ping", "params": {"a": NaN', "Invalid JSON"),
    (b'{"type": "ping", "params": {"a": "tab\tinside"', "Invalid JSON"),
    (b'{"type": "ping", "params": {"a": tru}', "Invalid JSON"),
    (b"\xff\xfe{}", "Request is not UTF-8"),
])
def test_protocol_errors_are_answered_at_once_and_the_connection_stays(rig, raw, message):
    with rig.client() as client:
        assert client.result("ping")["pong"] is True
        client.send_raw(raw)
        assert _error(client.reply()) == message
        assert client.result("ping")["pong"] is True


def test_request_over_one_mebibyte_is_refused_and_the_connection_closed(rig):
    limit = rig.module.settings.MAX_REQUEST_BYTES
    head = b'{"type": "set_track_mute", "params": {"track_index": 0}, "pad": "'
    with rig.client() as client:
        client.send_raw(head + b"x" * (limit + 1 - len(head)))
        assert _error(client.reply()) == "Request too large"
        assert client.closed_by_peer()
    assert rig.set.tracks[0].mute is False


def test_request_of_exactly_one_mebibyte_is_served(rig):
    limit = rig.module.settings.MAX_REQUEST_BYTES
    with rig.client() as client:
        head = client.body("ping")[:-1] + b', "pad": "'
        client.send_raw(head + b"x" * (limit - len(head) - 2) + b'"}')
        assert client.reply()["result"]["pong"] is True


@pytest.mark.parametrize("request_text, message", [
    ('{"type": "get_clip_slots", "params": {}, "key": KEY}', "Unknown command: get_clip_slots"),
    ('{"params": {}, "key": KEY}', "Unknown command: "),
    ('{"type": 7, "key": KEY}', "Unknown command: 7"),
    ('{"type": "get_track_meters", "params": [1], "key": KEY}', "Request params must be an object"),
])
def test_requests_the_script_cannot_serve(rig, request_text, message):
    with rig.client() as client:
        client.send_raw(request_text.replace("KEY", json.dumps(rig.key)).encode())
        assert _error(client.reply()) == message
        assert client.result("ping")["pong"] is True


@pytest.mark.parametrize("params", ['null', '{}', None])
def test_missing_or_null_params_count_as_empty(rig, params):
    text = '{"type": "get_track_meters", "key": %s%s}' % (
        json.dumps(rig.key), "" if params is None else ', "params": ' + params)
    with rig.client() as client:
        client.send_raw(text.encode())
        assert client.reply()["result"]["track"] == "Kick"


def _set_state(live_set):
    song = tuple(getattr(live_set, name) for name in ("current_song_time", "is_playing", "loop", "loop_start",
                                                        "loop_length", "back_to_arranger"))
    tracks = [(t.name, t.mute, t.solo, t.volume.value, t.panning.value, [s.value for s in t.sends],
               [(d.name, [p.value for p in d.parameters]) for d in t.devices]) for t in live_set.all_tracks()]
    return song, tracks


def _too_large(where):
    return "The number at %s is too large to use; nothing was changed." % where


def _too_many_digits(where):
    return "The number at %s has too many digits to use; nothing was changed." % where


def _not_finite(name):
    return "%s must be a finite number; nothing was changed." % name


# The JSON reader makes 1e400 an infinity and keeps a 401-digit integer whole;
# text such as "inf" converts to a float that is not finite either.
@pytest.mark.parametrize("command, params_text, message", [
    ("set_song_time", '{"beats": 1e400}', _too_large("params.beats")),
    ("set_song_time", '{"beats": 1%s}' % ("0" * 400), _too_large("params.beats")),
    ("play_from", '{"beats": 1e400}', _too_large("params.beats")),
    ("set_loop", '{"on": false, "start": 4, "length": 1e400}', _too_large("params.length")),
    ("set_loop", '{"start": -1e400}', _too_large("params.start")),
    ("set_device_parameter", '{"track_index": 5, "device_index": 0, "parameter": "3 Frequency A", '
                             '"target_display": 1e400}', _too_large("params.target_display")),
    ("set_track_volume", '{"track_index": 5, "db": 1e400}', _too_large("params.db")),
    ("set_send", '{"return_index": 1, "send_index": 1, "db": -1e400}', _too_large("params.db")),
    ("set_devices_enabled", '{"track_index": 4, "devices": [0, 1e400], "enabled": false}',
     _too_large("params.devices[1]")),
    ("set_song_time", '{"beats": "inf"}', _not_finite("beats")),
    ("set_loop", '{"on": false, "start": "-inf"}', _not_finite("start")),
    ("set_track_pan", '{"track_index": 0, "pan": "nan"}', _not_finite("pan")),
    ("set_track_pan", '{"track_index": 0, "pan": 0.%s1}' % ("0" * 80), _too_many_digits("params.pan")),
    ("set_song_time", '{"beats": -%s}' % ("9" * 80), _too_large("params.beats")),
    ("set_device_parameter", '{"track_index": 5, "device_index": 1, "parameter": "Threshold", "value": "nan"}',
     _not_finite("value")),
], ids=["song time", "song time as a long integer", "play from", "loop length", "loop start", "display target",
        "volume", "send", "device index", "song time as text", "loop start as text", "pan as text",
        "pan with too many digits", "song time as a long negative integer",
        "parameter value as text"])
def test_numbers_that_are_not_finite_are_refused_and_change_nothing(rig, command, params_text, message):
    before = _set_state(rig.set)
    with rig.client() as client:
        client.send_raw(('{"type": "%s", "params": %s, "key": %s}' % (command, params_text, json.dumps(rig.key)))
                        .encode())
        assert _error(client.reply()) == message
        assert client.result("ping")["pong"] is True
    rig.world.settle()
    assert _set_state(rig.set) == before
    assert not rig.world.undo_stack


def test_result_that_is_not_valid_json_is_reported(rig):
    rig.set.tempo = float("nan")
    with rig.client() as client:
        # The client parses strictly: a bare NaN in the reply would fail here.
        message = _error(client.request("get_session_info"))
    assert message.startswith("Unserialisable result: ")


# -- link key and connection hygiene --------------------------------------------


@pytest.mark.parametrize("key", [None, "", "0" * 64, 12345, ["k"]], ids=["missing", "empty", "wrong", "number",
                                                                          "list"])
def test_request_without_the_right_key_is_refused_changes_nothing_and_closes(rig, key):
    with rig.client(key=key) as client:
        assert _error(client.request("set_track_mute", {"track_index": 0})) == WRONG_KEY_TEXT
        assert client.closed_by_peer()
    assert rig.set.tracks[0].mute is False and not rig.world.undo_stack


@pytest.mark.parametrize("key_text", [None, "abc123", "g" * 64, "0123456789abcdef" * 2 + "x"],
                         ids=["no file", "too short", "not hex", "trailing junk"])
def test_without_a_usable_key_file_every_request_is_refused(make_rig, key_text):
    rig = make_rig(key=key_text)
    with rig.client() as client:
        assert _error(client.request("hello")) == NO_KEY_TEXT
        assert client.closed_by_peer()
    assert any("no usable link.key" in line for line in rig.world.log)


def test_key_file_is_read_for_each_new_connection(rig):
    new_key = "ab" * 24
    with open(os.path.join(rig.script_dir, "link.key"), "w") as handle:
        handle.write(new_key)
    with rig.client() as client:
        assert _error(client.request("ping")) == WRONG_KEY_TEXT
    with rig.client(key=new_key) as client:
        assert client.result("ping")["pong"] is True


def test_key_never_appears_in_replies_logs_or_status(rig):
    replies = []
    with rig.client() as client:
        for command, params in [("hello", {}), ("get_tracks", {}), ("set_device_parameter", {"parameter": "Nope"}),
                                ("set_track_name", {}), ("get_clip_slots", {})]:
            replies.append(json.dumps(client.request(command, params)))
    with rig.client(key=rig.key[::-1]) as client:
        replies.append(json.dumps(client.request("ping")))
    rig.world.settle()
    for text in replies + rig.world.log + rig.world.status:
        assert rig.key not in text and rig.key[::-1] not in text


# PING stands for a keyed ping; "pong" for its successful reply.
@pytest.mark.parametrize("sends, replies, closes", [
    ([b"GET / HTTP/1.1\r\nHost: 127.0.0.1:9878\r\n\r\n"], [], True),
    ([b"\x16\x03\x01\x02\x00"], [], True),
    ([b"\r\n hello"], [], True),
    ([b" {}"], [WRONG_KEY_TEXT], True),
    ([b"\r\n\t PING"], ["pong"], False),
    ([b"  \n", b"PING"], ["pong"], False),
    ([b"[1]"], ["Request must be an object"], False),
    ([b' "text" PING'], ["Request must be an object", "pong"], False),
    ([b"[1, 2"], ["Invalid JSON"], False),
    # A value that is not an object opens no door: the key is still checked.
    ([b"[1] {}"], ["Request must be an object", WRONG_KEY_TEXT], True),
], ids=["web request", "TLS greeting", "text", "unkeyed object after a blank", "keyed after white space",
        "white space alone first", "array", "string then request", "broken array", "array then unkeyed object"])
def test_how_a_new_connection_is_met_by_its_first_characters(rig, sends, replies, closes):
    with rig.client() as client:
        for data in sends:
            client.send_raw(data.replace(b"PING", client.body("ping")))
            time.sleep(0.05)
        if not replies and closes:
            assert client.sock.recv(100) == b""
            return
        for expected in replies:
            reply = client.reply()
            if expected == "pong":
                assert reply["result"]["pong"] is True
            else:
                assert _error(reply) == expected
        if closes:
            assert client.closed_by_peer()
        else:
            assert client.result("ping")["pong"] is True


def test_form_post_from_a_web_page_runs_nothing(rig):
    # A page's no-cors POST: headers in one segment, the JSON body in the next.
    with rig.client() as client:
        body = client.body("set_track_mute", {"track_index": 0})
        client.send_raw(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                        b"Content-Length: %d\r\n\r\n" % len(body))
        time.sleep(0.1)
        try:
            client.send_raw(body)
        except OSError:
            pass
        assert client.closed_by_peer()
    rig.world.settle()
    assert rig.set.tracks[0].mute is False


def test_four_keyed_clients_are_served_and_a_fifth_is_told_there_is_no_free_connection(rig):
    cap = rig.module.settings.MAX_CLIENTS
    clients = [rig.client() for _ in range(cap)]
    try:
        for client in clients:
            assert client.result("ping")["pong"] is True
        with rig.client() as extra:
            assert _error(extra.request("hello")) == NO_SEAT_TEXT
            assert extra.closed_by_peer()
        for client in clients:
            assert client.result("ping")["pong"] is True
        clients.pop().close()
        deadline = time.monotonic() + 30.0
        while True:
            with rig.client() as again:
                try:
                    if again.request("ping").get("status") == "success":
                        break
                except (ConnectionError, OSError):
                    pass
            assert time.monotonic() < deadline, "a freed seat was never reused"
            time.sleep(0.05)
    finally:
        for client in clients:
            client.close()
    # The script's threads hand their log lines to Live's main thread, which writes them on its next tick.
    no_seat_line = rig.module.settings.NO_SEAT_LOG % cap
    assert wait_for(lambda: no_seat_line in rig.world.log, 30.0, step=0.02), rig.world.log


class _StoppedClock(object):
    """The script's idle clock, moved on by the test alone."""

    def __init__(self):
        self.now = 5000.0

    def __call__(self):
        return self.now


# Kestrine's page asks "hello" every 6 s while it shows (PING_MS in ui/src/app/live/useLiveLink.ts).
PAGE_PING_S = 6.0


def test_keyed_connections_that_send_no_request_are_closed_and_free_their_seats(make_rig):
    clock = _StoppedClock()
    rig = make_rig(before_load=lambda module: setattr(module.server, "_idle_clock", clock))
    cap, limit = rig.module.settings.MAX_CLIENTS, rig.module.settings.IDLE_LIMIT_S
    assert limit >= 5 * PAGE_PING_S, "the page's own pings must keep its connection"

    pinging = rig.client()
    assert pinging.result("ping")["pong"] is True
    silent = [rig.client() for _ in range(cap - 1)]
    for client in silent:
        assert client.result("ping")["pong"] is True
    # Half a request is no request, and neither is white space: neither keeps a seat.
    silent[0].send_raw('{"type": "ping", "params": {"name": "Basse \u00e9t\u00e9 \u97f3'.encode("utf-8"))
    silent[1].send_raw(" \r\n".encode("utf-8"))
    with rig.client() as refused:
        assert _error(refused.request("ping")) == NO_SEAT_TEXT, "every seat should be taken"

    waited = 0.0
    while waited <= limit + PAGE_PING_S:
        clock.now += PAGE_PING_S
        waited += PAGE_PING_S
        assert pinging.result("ping")["pong"] is True

    for client in silent:
        assert client.closed_by_peer(timeout=10.0), "an idle connection was kept"
    assert pinging.result("hello")["bridge"] == "KestrineLive"
    with rig.client() as newcomer:
        assert newcomer.result("ping")["pong"] is True
    idle_line = rig.module.settings.IDLE_TEXT % limit
    assert wait_for(lambda: rig.world.log.count(idle_line) == len(silent), 30.0, step=0.02), \
        "every idle connection closed should say so in Live's log"
    for client in silent + [pinging]:
        client.close()


# -- port and lifecycle -------------------------------------------------------------


def test_listens_on_the_port_from_the_environment(rig):
    with rig.client() as client:
        hello = client.result("hello")
    version = script_version()
    assert hello == {"bridge": "KestrineLive", "version": version, "port": rig.port, "live_version": "12.1.5"}
    assert rig.world.status == ["Kestrine: listening on port %d" % rig.port]
    assert rig.world.log[0] == "KestrineLive %s starting" % version


@pytest.mark.parametrize("value", ["abc", "", "80", "70000", "9900x", "-1"])
def test_unusable_port_variable_falls_back_to_the_default_and_says_so(make_rig, value):
    seen = {}
    port = free_port()

    def before_load(module):
        # Keep the test off the real default port, which another program may hold.
        seen["port"] = module.settings.PORT
        module.settings.PORT = port

    rig = make_rig(environ=value, port=port, before_load=before_load)
    assert seen["port"] == 9878
    assert "KestrineLive: KESTRINE_LIVE_PORT %r is not a port from 1024 to 65535; using 9878" % value in rig.world.log
    with rig.client() as client:
        assert client.result("ping")["pong"] is True


def test_busy_port_leaves_the_surface_loaded_but_silent(make_rig):
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    try:
        port = holder.getsockname()[1]
        rig = make_rig(port=port)
        assert any(line.startswith("KestrineLive: could not open port %d: " % port) for line in rig.world.log)
        assert rig.world.status[-1].startswith("Kestrine: port %d is busy (" % port)
        assert not script_threads()
    finally:
        holder.close()


def test_disconnect_closes_clients_and_the_port(rig):
    client = rig.client()
    try:
        assert client.result("ping")["pong"] is True
        rig.world.call(rig.surface.disconnect)
        assert client.closed_by_peer()
    finally:
        client.close()
    rig.surface = None
    with pytest.raises(OSError):
        Client(rig.port, rig.key, timeout=1.0)
    assert rig.world.log[-1] == "KestrineLive stopped"


# -- Live's main thread -------------------------------------------------------------


def test_commands_wait_for_a_blocked_main_thread_and_then_run(rig):
    release = threading.Event()
    rig.world.block(release)
    try:
        with rig.client() as client:
            client.send("set_track_mute", {"track_index": 0})
            time.sleep(0.2)
            # Sent while the first waits: served after it, in order.
            client.send("ping")
            time.sleep(0.2)
            assert rig.set.tracks[0].mute is False
            release.set()
            assert client.reply()["result"] == {"track": "Kick", "muted": True}
            assert client.reply()["result"]["pong"] is True
    finally:
        release.set()


DROPPED_TEXT = "KestrineLive dropped set_track_mute: its client went away before Live ran it"


def test_command_whose_client_went_away_never_runs(rig):
    release = threading.Event()
    rig.world.block(release)
    try:
        with rig.client() as client:
            client.send("set_track_mute", {"track_index": 0})
            time.sleep(0.1)
        # Live stays blocked until the script has dropped the work, however long a busy machine
        # takes to notice the client left; the wait's limit is only a fail-safe.
        deadline = time.monotonic() + 60.0
        while ([t.name for t in script_threads()] != ["KestrineLive accept"]
               or DROPPED_TEXT not in rig.world.log):
            assert time.monotonic() < deadline, "the script never noticed its client went away"
            time.sleep(0.01)
    finally:
        release.set()
    rig.world.settle(3)
    assert rig.set.tracks[0].mute is False
    assert DROPPED_TEXT in rig.world.log


@pytest.mark.parametrize("requests, results", [
    ([("set_track_mute", {"track_index": 0})], [{"track": "Kick", "muted": True}]),
    ([("set_track_mute", {"track_index": 0}), ("set_track_solo", {"track_index": 2})],
     [{"track": "Kick", "muted": True}, {"track": "Snare", "soloed": True}]),
], ids=["one request", "two back to back"])
def test_client_that_shuts_its_sending_side_still_gets_every_reply(rig, requests, results):
    release = threading.Event()
    rig.world.block(release)
    try:
        with rig.client() as client:
            client.send_raw(b"".join(client.body(command, params) for command, params in requests))
            client.finish_sending()
            # Long enough for the script to meet the end of the stream while Live is busy.
            time.sleep(0.2)
            release.set()
            assert [client.reply()["result"] for _ in requests] == results
            assert client.closed_by_peer()
    finally:
        release.set()
    assert (rig.set.tracks[0].mute, rig.set.tracks[2].solo) == (True, len(requests) > 1)


def test_blocked_main_thread_times_out_at_eight_seconds_and_the_set_stays(rig):
    release = threading.Event()
    rig.world.block(release)
    try:
        with rig.client() as client:
            sent = time.monotonic()
            client.send("set_track_name", {"track_index": 0, "name": "Late"})
            reply = client.reply(timeout=12.0)
            waited = time.monotonic() - sent
            assert _error(reply) == TIMEOUT_TEXT
            # The script's deadline runs from when it read the request, after `sent`; above it,
            # only the margin a loaded machine needs to schedule the answer.
            assert 7.99 <= waited <= 11.0
            time.sleep(max(0.0, 9.0 - (time.monotonic() - sent)))
            release.set()
            rig.world.settle(3)
            assert rig.set.tracks[0].name == "Kick"
            # The connection keeps working once Live is free again.
            assert client.result("get_track_meters")["track"] == "Kick"
    finally:
        release.set()
