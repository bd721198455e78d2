# The loopback server: an accept thread and one thread per client, which only move bytes.
# Each complete request is checked against the link key and handed to the dispatcher. The
# seats go to clients that have shown the key; a connection that has not is closed soon after
# it connects, whatever it sends, so no other program can hold the link by keeping connections
# open.

import socket
import threading
import time

from . import settings
from .framing import JSON_FIRST_BYTES, WS_BYTES, RequestReader, encode_reply, error
from .linkkey import key_matches, read_link_key
from .peer import _close_socket, _Peer, _shut


def _idle_clock():
    """Seconds on a clock that only goes forward; replaced by tests."""
    return time.monotonic()


class _Client(object):
    """One accepted connection: when it came, and whether it has shown the link key."""

    def __init__(self, conn, accepted):
        self.conn = conn
        self.accepted = accepted
        self.keyed = False      # holds one of the keyed seats
        self.displaced = False  # shut to make room for a newcomer before it showed the key


class LinkServer(object):

    def __init__(self, process, log):
        self._process = process  # (request, peer) -> reply, or None when the client went away
        self._log = log          # safe from any thread
        self._server = None
        self._thread = None
        self._clients = []
        self._clients_lock = threading.Lock()
        self.running = False

    def _start_server(self):
        """Listens on the port; returns None, or the error that kept it from listening."""
        server = None
        try:
            server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.bind((settings.HOST, settings.PORT))
            server.listen(5)
            server.settimeout(1.0)
        except Exception as exc:
            if server is not None:
                _close_socket(server)
            return exc
        self._server = server
        self.running = True
        self._thread = threading.Thread(target=self._accept_loop, args=(server,), name="KestrineLive accept")
        self._thread.daemon = True
        self._thread.start()
        return None

    def close(self):
        """Closes the port and every client, and waits a moment for the accept thread."""
        self.running = False
        server = self._server
        self._server = None
        if server is not None:
            _close_socket(server)
        with self._clients_lock:
            clients = list(self._clients)
            del self._clients[:]
        for client in clients:
            _close_socket(client.conn)
        if self._thread is not None:
            self._thread.join(1.0)

    def _accept_loop(self, server):
        while self.running:
            try:
                conn, _ = server.accept()
            except socket.timeout:
                continue
            except Exception as exc:
                if not self.running:
                    break
                self._log("KestrineLive accept error: %s" % exc)
                time.sleep(0.5)
                continue
            # A connection's time runs from when it was accepted, not from when its thread
            # first gets to run (later, on a loaded machine).
            client = _Client(conn, _idle_clock())
            conn.settimeout(None)
            displaced = None
            with self._clients_lock:
                if self.running:
                    waiting = [c for c in self._clients if not c.keyed]
                    if len(waiting) >= settings.MAX_UNKEYED:
                        displaced = waiting[0]
                        displaced.displaced = True
                        self._clients.remove(displaced)
                    self._clients.append(client)
            if not self.running:
                _close_socket(conn)
                continue
            if displaced is not None:
                self._log(settings.MAKE_ROOM_TEXT)
                # Its own thread closes it: only shut here, so its descriptor is never reused
                # while that thread still reads it.
                _shut(displaced.conn)
            worker = threading.Thread(target=self._client_loop, args=(client,), name="KestrineLive client")
            worker.daemon = True
            worker.start()

    def _deadline(self, client, peer):
        if client.keyed:
            return peer.last_request + settings.IDLE_LIMIT_S
        return client.accepted + settings.UNKEYED_GRACE_S

    def _client_loop(self, client):
        conn = client.conn
        key = read_link_key()
        reader = RequestReader()
        peer = _Peer(conn, client.accepted)
        first = True
        try:
            while self.running:
                # Checked before every read, not only when a read finds nothing: a client that
                # sends a byte now and then must not keep its connection for ever.
                now = _idle_clock()
                deadline = self._deadline(client, peer)
                if now >= deadline:
                    if client.keyed:
                        self._log(settings.IDLE_TEXT % settings.IDLE_LIMIT_S)
                    else:
                        self._log(settings.UNKEYED_TEXT % settings.UNKEYED_GRACE_S)
                    break
                if peer.backlog:
                    data = peer.backlog.pop(0)
                else:
                    data = peer.receive(min(settings.IDLE_CHECK_S, deadline - now))
                    if data is None:
                        continue
                if not data:
                    break
                if first:
                    head = data.lstrip(WS_BYTES)
                    if head:
                        first = False
                        if head[0] not in JSON_FIRST_BYTES:
                            self._log("KestrineLive: closed a connection that did not start with JSON")
                            break
                problem = reader.feed(data)
                if problem is not None:
                    self._send(client, error(problem))
                    if problem == settings.TOO_LARGE_TEXT:
                        break
                    continue
                if not self._serve_ready_requests(client, peer, reader, key):
                    break
        except Exception as exc:
            if self.running and not client.displaced:
                self._log("KestrineLive client error: %s" % exc)
        finally:
            _close_socket(conn)
            with self._clients_lock:
                if client in self._clients:
                    self._clients.remove(client)

    def _take_seat(self, client):
        """True once the client holds one of the keyed seats."""
        with self._clients_lock:
            if client.displaced or not self.running:
                return False
            if sum(1 for c in self._clients if c.keyed) >= settings.MAX_CLIENTS:
                return False
            client.keyed = True
            return True

    def _serve_ready_requests(self, client, peer, reader, key):
        """Answers every complete request; False when the connection must end."""
        while self.running:
            item = reader.next_item()
            if item is None:
                return True
            kind, value = item
            if kind == "error":
                self._send(client, error(value))
                continue
            supplied = value.pop("key", None)
            if not key_matches(supplied, key):
                self._log("KestrineLive: refused a request without the right link key")
                self._send(client, error(settings.NO_KEY_TEXT if key is None else settings.WRONG_KEY_TEXT))
                return False
            if not client.keyed and not self._take_seat(client):
                if not client.displaced:
                    self._log(settings.NO_SEAT_LOG % settings.MAX_CLIENTS)
                    self._send(client, error(settings.NO_SEAT_TEXT))
                return False
            reply = self._process(value, peer)
            if reply is None:
                return False
            self._send(client, reply)
            peer.last_request = _idle_clock()
        return False

    @staticmethod
    def _send(client, reply):
        data = encode_reply(reply)
        if client.keyed:
            client.conn.sendall(data)
            return
        # A connection without the key gets no longer to take its replies than to show the key.
        client.conn.settimeout(max(0.001, client.accepted + settings.UNKEYED_GRACE_S - _idle_clock()))
        try:
            client.conn.sendall(data)
        finally:
            client.conn.settimeout(None)
