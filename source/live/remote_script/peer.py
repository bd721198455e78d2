# The client end of one connection, watched while its command waits for Live.

import socket

from . import settings

PROBE = b" "  # JSON white space: written to learn whether a client still reads


def _shut(sock):
    """Ends both directions; a thread blocked reading or writing the socket returns."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except Exception:
        pass


def _close_socket(sock):
    _shut(sock)
    try:
        sock.close()
    except Exception:
        pass


class _Peer(object):
    """Reads are non-blocking rather than through select(), which fails on
    descriptors above 1024, and Live keeps many files open."""

    def __init__(self, conn, now):
        self.conn = conn
        self.backlog = []       # bytes read while a command waited, served next
        self.done_sending = False
        self.last_request = now  # when the last complete request was answered

    def receive(self, wait_s):
        """The next bytes (empty at the end of the stream), or None when none came
        within wait_s. Only this read waits so: replies are still written whole."""
        self.conn.settimeout(wait_s)
        try:
            return self.conn.recv(settings.RECV_BYTES)
        except socket.timeout:
            return None
        finally:
            self.conn.settimeout(None)

    def gone(self):
        """True once the connection can no longer be written to."""
        if self.done_sending:
            return self._probe()
        if sum(len(chunk) for chunk in self.backlog) > settings.MAX_REQUEST_BYTES:
            return False
        try:
            data = self._without_blocking(self.conn.recv, settings.RECV_BYTES)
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
