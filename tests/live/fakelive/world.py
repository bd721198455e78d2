"""One running fake Live: its set, its main thread, its log and its undo history.

The main thread runs calls posted by tests and, every tick, the scheduled
messages and each control surface's `update_display`, as Live's own timer
does (Live ticks about every 100 ms; tests use a shorter tick to stay fast).
"""

import queue
import threading
import time
import traceback

from . import api

_current = None


def current():
    if _current is None:
        raise RuntimeError("No fake Live is running")
    return _current


class CInstance(object):
    """The handle Live passes to create_instance."""

    def __init__(self, world):
        self.world = world


class World(object):
    def __init__(self, live_set, tick_s=0.01):
        self.set = live_set
        self.tick_s = tick_s
        self.violations = []
        self.errors = []
        self.log = []
        self.status = []
        self.undo_stack = []
        self.redo_stack = []
        self.surfaces = []
        self.c_instance = CInstance(self)
        self.main_ident = None
        self._calls = queue.Queue()
        self._scheduled = []
        self._ticks = 0
        self._tick_cond = threading.Condition()
        self._stopping = False
        self._thread = None

    # -- lifecycle ------------------------------------------------------------

    def start(self):
        global _current
        _current = self
        started = threading.Event()

        def run():
            self.main_ident = threading.get_ident()
            started.set()
            self._loop()

        self._thread = threading.Thread(target=run, name="fake Live main", daemon=True)
        self._thread.start()
        started.wait()

    def stop(self):
        global _current
        if self._thread is None:
            return
        self._stopping = True
        self._calls.put(None)
        self._thread.join(5.0)
        if _current is self:
            _current = None

    def _loop(self):
        next_tick = time.monotonic() + self.tick_s
        while not self._stopping:
            try:
                item = self._calls.get(timeout=max(0.0, next_tick - time.monotonic()))
            except queue.Empty:
                item = None
            if item is not None:
                self._run_call(*item)
            if time.monotonic() >= next_tick:
                self._tick()
                next_tick = time.monotonic() + self.tick_s

    def _run_call(self, fn, box):
        try:
            result = fn()
            if box is not None:
                box["result"] = result
        except BaseException as exc:  # handed back to the caller
            if box is not None:
                box["error"] = exc
            else:
                self.errors.append(traceback.format_exc())
        if box is not None:
            box["done"].set()

    def _tick(self):
        due = [entry for entry in self._scheduled if entry[0] <= self._ticks]
        self._scheduled = [entry for entry in self._scheduled if entry[0] > self._ticks]
        for _, callback, parameter in due:
            self._guard(lambda: callback() if parameter is None else callback(parameter))
        for surface in list(self.surfaces):
            self._guard(surface.update_display)
        with self._tick_cond:
            self._ticks += 1
            self._tick_cond.notify_all()

    def _guard(self, fn):
        try:
            fn()
        except Exception:
            self.errors.append(traceback.format_exc())

    # -- driving the main thread from a test ----------------------------------

    def call(self, fn, timeout=10.0):
        """Runs fn on the main thread and returns its result."""
        box = {"done": threading.Event()}
        self._calls.put((fn, box))
        if not box["done"].wait(timeout):
            raise TimeoutError("the fake main thread did not run the call")
        if "error" in box:
            raise box["error"]
        return box.get("result")

    def block(self, release):
        """Keeps the main thread busy until the event `release` is set."""
        entered = threading.Event()

        def hold():
            entered.set()
            release.wait(30.0)

        self._calls.put((hold, None))
        entered.wait(5.0)

    def settle(self, ticks=2, timeout=10.0):
        """Waits until the main thread has completed `ticks` more ticks."""
        with self._tick_cond:
            target = self._ticks + ticks
            if not self._tick_cond.wait_for(lambda: self._ticks >= target, timeout):
                raise TimeoutError("the fake main thread stopped ticking")

    def schedule(self, delay_ticks, callback, parameter):
        self._scheduled.append((self._ticks + max(0, int(delay_ticks)), callback, parameter))

    # -- strictness -------------------------------------------------------------

    def gate(self, what):
        if threading.get_ident() != self.main_ident:
            text = "%s used off the main thread (in %s)" % (what, threading.current_thread().name)
            self.violation(text)
            raise RuntimeError(text)

    def violation(self, text):
        self.violations.append(text)

    # -- Live's application object and undo -------------------------------------

    def application(self):
        self.gate("Live.Application.get_application")
        return api.Application(self, self.set)

    def song(self):
        return api.Song(self, self.set)

    def record_undo(self, undo, redo):
        self.undo_stack.append((undo, redo))
        del self.redo_stack[:]

    def undo(self):
        if not self.undo_stack:
            raise RuntimeError("Nothing to undo")
        undo, redo = self.undo_stack.pop()
        undo()
        self.redo_stack.append((undo, redo))

    def redo(self):
        if not self.redo_stack:
            raise RuntimeError("Nothing to redo")
        undo, redo = self.redo_stack.pop()
        redo()
        self.undo_stack.append((undo, redo))
