# One request to its reply: the command looked up in the table, the request checked, and the
# handler run on Live's main thread, which takes the queued work in update_display. The client
# thread that asked waits for the outcome, up to a time limit.

import math
import queue
import threading
import time
import traceback

from . import commands, settings
from .framing import TooManyDigits, error, success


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


def _unusable_number(value, path):
    """(where, message) for the first number in a decoded request that Live must never be
    handed, or None. The JSON reader turns 1e400 and a long integer into infinity, and
    leaves a number with too many digits unconverted."""
    if isinstance(value, TooManyDigits):
        return path, settings.TOO_MANY_DIGITS_TEXT
    if isinstance(value, float):
        return None if math.isfinite(value) else (path, settings.NOT_FINITE_TEXT)
    if isinstance(value, int) and not isinstance(value, bool):
        try:
            float(value)
        except OverflowError:
            return path, settings.NOT_FINITE_TEXT
        return None
    if isinstance(value, dict):
        items = ((path + "." + str(k) if path else str(k), v) for k, v in value.items())
    elif isinstance(value, list):
        items = (("%s[%d]" % (path, i), v) for i, v in enumerate(value))
    else:
        return None
    for where, item in items:
        found = _unusable_number(item, where)
        if found is not None:
            return found
    return None


class Dispatcher(object):

    def __init__(self, live, main_thread, log, is_running):
        self._live = live
        self._main_thread = main_thread
        self._log = log
        self._is_running = is_running
        self._inbox = queue.Queue()

    def _process(self, request, peer=None):
        """The reply for one request, or None when its client went away."""
        unusable = _unusable_number(request, "")
        if unusable is not None:
            where, message = unusable
            return error(message % where)
        name = request.get("type", "")
        params = request.get("params")
        if not params:
            params = {}
        command = commands.COMMANDS.get(name) if isinstance(name, str) else None
        if command is None:
            return error("Unknown command: %s" % (name,))
        if not isinstance(params, dict):
            return error("Request params must be an object")
        if command.effect == commands.LINK or threading.current_thread() is self._main_thread:
            return self._execute(name, command.handler, params)
        work = _Work(name, command.handler, params)
        self._inbox.put(work)
        return self._await(work, peer)

    def _await(self, work, peer):
        deadline = time.monotonic() + settings.COMMAND_TIMEOUT_S
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                if work.cancel():
                    self._log("KestrineLive %s timed out after %.0f s" % (work.command, settings.COMMAND_TIMEOUT_S))
                    return error(settings.TIMEOUT_TEXT)
                return work.reply
            if work.done.wait(min(remaining, settings.WAIT_SLICE_S)):
                return work.reply
            if not self._is_running() or (peer is not None and peer.gone()):
                if work.cancel():
                    self._log("KestrineLive dropped %s: its client went away before Live ran it" % work.command)
                    return None
                return work.reply

    def run_queued_work(self):
        """Main thread: runs every command waiting for it."""
        while True:
            try:
                work = self._inbox.get_nowait()
            except queue.Empty:
                return
            if work.claim():
                work.finish(self._execute(work.command, work.handler, work.params))

    def _execute(self, name, handler, params):
        try:
            return success(handler(self._live, params))
        except Exception as exc:
            self._log("KestrineLive %s failed: %s\n%s" % (name, exc, traceback.format_exc()))
            return error(str(exc))
