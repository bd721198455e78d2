"""Who may hold the script's connections: seats go to clients that have shown the link key, and
no other program on the computer keeps Kestrine out by holding connections open."""

import socket
import threading
import time

import pytest

from standalone_support import wait_for

NO_SEAT_TEXT = "Live's script has no free connection: another program on this computer holds it."
# Long enough for a keyed client on a loaded machine to show its key; short enough to wait for.
GRACE_S = 3.0


class Nuisance(object):
    """A local program holding a connection without the key: it sends `first`, then `drip` every
    `every` seconds (or nothing), and, when `reconnect`, connects again as soon as it is closed."""

    def __init__(self, port, first=b"", drip=b"", every=0.05, reconnect=False):
        self.port, self.first, self.drip, self.every, self.reconnect = port, first, drip, every, reconnect
        self.connections = 0
        self.closed = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run)
        self._thread.daemon = True

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._thread.join(10.0)

    def _run(self):
        while not self._stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=5.0)
            except OSError:
                if not self.reconnect:
                    return
                continue
            self.connections += 1
            try:
                if self.first:
                    sock.sendall(self.first)
                sock.settimeout(self.every)
                while not self._stop.is_set():
                    try:
                        if not sock.recv(4096):
                            break
                    except socket.timeout:
                        if self.drip:
                            sock.sendall(self.drip)
            except OSError:
                pass
            finally:
                sock.close()
            if not self._stop.is_set():
                self.closed += 1
            if not self.reconnect:
                return


@pytest.fixture
def nuisances():
    started = []

    def start(count, port, **options):
        group = [Nuisance(port, **options).start() for _ in range(count)]
        started.extend(group)
        return group

    yield start
    for nuisance in started:
        nuisance.stop()


def _settings(**values):
    def before_load(module):
        for name, value in values.items():
            setattr(module.settings, name, value)
    return before_load


def _served(rig):
    """One fresh connection's keyed hello: True when it was answered."""
    try:
        with rig.client() as client:
            return client.request("hello").get("status") == "success"
    except (OSError, ValueError):
        return False


HALF_REQUEST = '{"type": "set_track_name", "params": {"name": "B\u00e4sse \u97f3\u697d \U0001F941 \u05e9\u05dc\u05d5\u05dd'


@pytest.mark.parametrize("first, drip", [
    (b"", b""),
    (b"", b" "),
    (b'{"type":"hello","key":"', b"a"),
    (HALF_REQUEST.encode("utf-8"), b""),
    (HALF_REQUEST.encode("utf-8"), "\u00e9".encode("utf-8")),
], ids=["silent", "white space drip", "key drip", "half a request", "half a request dripping accents"])
def test_connections_that_do_not_show_the_key_are_closed_whatever_they_send(make_rig, nuisances, first, drip):
    rig = make_rig(before_load=_settings(UNKEYED_GRACE_S=GRACE_S))
    holders = nuisances(4, rig.port, first=first, drip=drip)
    assert wait_for(lambda: all(n.connections for n in holders), 30.0, step=0.02)
    # They do not keep a keyed client out while they are there.
    with rig.client() as client:
        assert client.result("hello")["bridge"] == "KestrineLive"
    assert wait_for(lambda: all(n.closed for n in holders), 60.0, step=0.05), "a connection without the key was kept"
    line = rig.module.settings.UNKEYED_TEXT % GRACE_S
    assert wait_for(lambda: rig.world.log.count(line) == len(holders), 30.0, step=0.02)
    assert not rig.world.undo_stack


def test_a_keyed_client_takes_the_place_of_the_connection_that_waited_longest(make_rig):
    rig = make_rig(before_load=_settings(MAX_UNKEYED=4, UNKEYED_GRACE_S=600.0))
    waiting = [rig.client() for _ in range(4)]
    try:
        for client in waiting:
            client.send_raw(b" ")
        with rig.client() as keyed:
            assert keyed.result("ping")["pong"] is True
        assert waiting[0].closed_by_peer(), "the connection that waited longest should make room"
        # The others still wait, and may yet show the key.
        for client in waiting[1:]:
            assert client.result("ping")["pong"] is True
    finally:
        for client in waiting:
            client.close()
    assert wait_for(lambda: rig.world.log.count(rig.module.settings.MAKE_ROOM_TEXT) == 1, 30.0, step=0.02)


@pytest.mark.parametrize("waiting_room", [16, 4], ids=["room to spare", "room for the nuisances alone"])
def test_drippers_and_reconnecting_connections_do_not_keep_a_keyed_client_out(make_rig, nuisances, waiting_room):
    rig = make_rig(before_load=_settings(UNKEYED_GRACE_S=GRACE_S, MAX_UNKEYED=waiting_room))
    drippers = nuisances(4, rig.port, drip=b" ", reconnect=True)
    reconnecting = nuisances(4, rig.port, reconnect=True)
    assert wait_for(lambda: all(n.connections for n in drippers + reconnecting), 30.0, step=0.02)
    # Each try a fresh connection, as after Live restarts; the wait's limit is only a fail-safe.
    assert wait_for(lambda: _served(rig), 60.0, step=0.1), "a keyed client never got a seat"
    with rig.client() as kept:
        for _ in range(3):
            assert kept.result("ping")["pong"] is True


def test_a_keyed_client_keeps_its_seat_while_others_come_and_go(make_rig, nuisances):
    rig = make_rig(before_load=_settings(UNKEYED_GRACE_S=GRACE_S, MAX_UNKEYED=4))
    with rig.client() as keyed:
        assert keyed.result("ping")["pong"] is True
        group = nuisances(8, rig.port, reconnect=True)
        assert wait_for(lambda: sum(n.closed for n in group) >= 8, 60.0, step=0.05)
        assert keyed.result("hello")["bridge"] == "KestrineLive"


def test_a_keyed_client_that_goes_quiet_while_dripping_white_space_is_closed(make_rig):
    rig = make_rig(before_load=_settings(IDLE_LIMIT_S=2.0))
    stop = threading.Event()
    with rig.client() as client:
        assert client.result("ping")["pong"] is True

        def drip():
            while not stop.is_set():
                try:
                    client.send_raw(b" ")
                except OSError:
                    return
                time.sleep(0.05)

        dripper = threading.Thread(target=drip)
        dripper.start()
        try:
            assert client.closed_by_peer(timeout=60.0), "white space kept a keyed connection open"
        finally:
            stop.set()
            dripper.join()
    assert wait_for(lambda: rig.module.settings.IDLE_TEXT % 2.0 in rig.world.log, 30.0, step=0.02)
