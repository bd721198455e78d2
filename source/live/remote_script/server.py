# The loopback server: an accept thread and one thread per client, which only move bytes.
# Each complete request is checked against the link key and handed to the dispatcher.

import socket
import threading
import time

from . import settings
from .framing import JSON_FIRST_BYTES, WS_BYTES, RequestReader, encode_reply, error
from .linkkey import key_matches, read_link_key
from .peer import _close_socket, _Peer


def _idle_clock():
    """Seconds on a clock that only goes forward; replaced by tests."""
    return time.monotonic()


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
        for conn in clients:
            _close_socket(conn)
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
            # A connection's idle time runs from when it took its slot, not from when its thread
            # first gets to run (later, on a loaded machine).
            accepted = _idle_clock()
            conn.settimeout(None)
            with self._clients_lock:
                full = len(self._clients) >= settings.MAX_CLIENTS
                if not full and self.running:
                    self._clients.append(conn)
            if full or not self.running:
                if full:
                    self._log("KestrineLive: refused a connection; %d clients are already connected"
                              % settings.MAX_CLIENTS)
                _close_socket(conn)
                continue
            worker = threading.Thread(target=self._client_loop, args=(conn, accepted), name="KestrineLive client")
            worker.daemon = True
            worker.start()

    def _client_loop(self, conn, accepted):
        key = read_link_key()
        reader = RequestReader()
        peer = _Peer(conn, accepted)
        first = True
        try:
            while self.running:
                if peer.backlog:
                    data = peer.backlog.pop(0)
                else:
                    data = peer.receive(settings.IDLE_CHECK_S)
                    if data is None:
                        if _idle_clock() - peer.last_request >= settings.IDLE_LIMIT_S:
                            self._log(settings.IDLE_TEXT % settings.IDLE_LIMIT_S)
                            break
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
                    self._send(conn, error(problem))
                    if problem == settings.TOO_LARGE_TEXT:
                        break
                    continue
                if not self._serve_ready_requests(peer, reader, key):
                    break
        except Exception as exc:
            if self.running:
                self._log("KestrineLive client error: %s" % exc)
        finally:
            _close_socket(conn)
            with self._clients_lock:
                if conn in self._clients:
                    self._clients.remove(conn)

    def _serve_ready_requests(self, peer, reader, key):
        """Answers every complete request; False when the connection must end."""
        conn = peer.conn
        while self.running:
            item = reader.next_item()
            if item is None:
                return True
            kind, value = item
            if kind == "error":
                self._send(conn, error(value))
                continue
            supplied = value.pop("key", None)
            if not key_matches(supplied, key):
                self._log("KestrineLive: refused a request without the right link key")
                self._send(conn, error(settings.NO_KEY_TEXT if key is None else settings.WRONG_KEY_TEXT))
                return False
            reply = self._process(value, peer)
            if reply is None:
                return False
            self._send(conn, reply)
            peer.last_request = _idle_clock()
        return False

    @staticmethod
    def _send(conn, reply):
        conn.sendall(encode_reply(reply))
