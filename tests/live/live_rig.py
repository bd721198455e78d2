"""Runs the Remote Script against the fake Live and talks to it over TCP."""

import importlib.util
import json
import os
import shutil
import socket
import sys
import threading
import time

import fakelive

SCRIPT_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "source", "live",
                                          "remote_script"))
MODULE_NAME = "KestrineLive"


def script_files():
    """The script's files in the order the program installs them: its package's entry last."""
    names = sorted(n for n in os.listdir(SCRIPT_DIR) if n.endswith(".py"))
    names.remove("__init__.py")
    return [os.path.join(SCRIPT_DIR, n) for n in names + ["__init__.py"]]


def script_version():
    """The version the program reads from the script: the text after the first
    'BRIDGE_VERSION = "' in its __init__.py, up to the next quote."""
    with open(os.path.join(SCRIPT_DIR, "__init__.py"), encoding="utf-8") as handle:
        text = handle.read()
    marker = 'BRIDGE_VERSION = "'
    start = text.index(marker) + len(marker)
    return text[start:text.index('"', start)].strip()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def install_script(folder, key):
    """Lays the script out as the program installs it: the package's files in
    KestrineLive/ with the key file beside them, readable by the user alone."""
    target = os.path.join(str(folder), MODULE_NAME)
    os.makedirs(target, exist_ok=True)
    for path in script_files():
        shutil.copyfile(path, os.path.join(target, os.path.basename(path)))
    if key is not None:
        key_path = os.path.join(target, "link.key")
        with open(os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as handle:
            handle.write(key + "\n")
    return target


def import_script(folder):
    """A fresh import of the package, its modules included, so that it reads the
    environment again."""
    for name in [n for n in sys.modules if n == MODULE_NAME or n.startswith(MODULE_NAME + ".")]:
        del sys.modules[name]
    spec = importlib.util.spec_from_file_location(MODULE_NAME, os.path.join(folder, "__init__.py"),
                                                  submodule_search_locations=[folder])
    module = importlib.util.module_from_spec(spec)
    sys.modules[MODULE_NAME] = module
    spec.loader.exec_module(module)
    return module


def _refuse_constant(name):
    raise ValueError("not JSON: %s" % name)


STRICT_DECODER = json.JSONDecoder(parse_constant=_refuse_constant)


class Client(object):
    """A test client: sends raw bytes or keyed requests and reads replies."""

    def __init__(self, port, key, timeout=15.0):
        self.key = key
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.timeout = timeout
        self._buffer = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def finish_sending(self):
        """Shuts only the sending side, as a client that has said all it will
        say does; replies can still come back."""
        self.sock.shutdown(socket.SHUT_WR)

    def body(self, command, params=None, key=True):
        request = {"type": command, "params": params if params is not None else {}}
        if key is True:
            key = self.key
        if key is not None:
            request["key"] = key
        return json.dumps(request).encode("utf-8")

    def send(self, command, params=None, key=True):
        self.send_raw(self.body(command, params, key))

    def reply(self, timeout=None):
        """The next reply object, parsed strictly; raises when none comes in time."""
        deadline = time.monotonic() + (timeout if timeout is not None else self.timeout)
        while True:
            text = self._buffer.decode("utf-8").lstrip()
            if text:
                try:
                    value, end = STRICT_DECODER.raw_decode(text)
                except ValueError:
                    pass
                else:
                    self._buffer = text[end:].encode("utf-8")
                    return value
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no reply")
            self.sock.settimeout(remaining)
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("closed by the script")
            self._buffer += data

    def request(self, command, params=None, **kwargs):
        self.send(command, params, **kwargs)
        return self.reply()

    def result(self, command, params=None):
        """The result of a request that must succeed."""
        reply = self.request(command, params)
        assert reply.get("status") == "success", reply
        return reply["result"]

    def closed_by_peer(self, timeout=15.0):
        """True when the script closes the connection (after any pending reply); the wait is
        only a fail-safe, long enough for a loaded machine."""
        self.sock.settimeout(timeout)
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return True
        except (socket.timeout, TimeoutError):
            return False
        except ConnectionResetError:
            return True


def script_threads():
    return [t for t in threading.enumerate() if t.name.startswith("KestrineLive")]


class Rig(object):
    """One fake Live with the script loaded as a control surface."""

    def __init__(self, folder, fixture="studio", key=None, port=None, tick_s=0.01, environ=None, before_load=None):
        self.key = key
        self.world = fakelive.World(fakelive.load_fixture(fixture), tick_s=tick_s)
        self.set = self.world.set
        self.port = port or free_port()
        self.script_dir = install_script(folder, key)
        self.module = None
        self.surface = None
        self._environ = environ
        self._before_load = before_load

    def start(self):
        saved = os.environ.get("KESTRINE_LIVE_PORT")
        os.environ["KESTRINE_LIVE_PORT"] = str(self.port) if self._environ is None else self._environ
        try:
            self.module = import_script(self.script_dir)
        finally:
            if saved is None:
                del os.environ["KESTRINE_LIVE_PORT"]
            else:
                os.environ["KESTRINE_LIVE_PORT"] = saved
        if self._before_load is not None:
            self._before_load(self.module)
        self.world.start()
        self.surface = self.world.call(lambda: self.module.create_instance(self.world.c_instance))
        return self

    def client(self, key=True):
        return Client(self.port, self.key if key is True else key)

    def stop(self):
        """Disconnects the surface and checks it left nothing behind."""
        try:
            if self.surface is not None:
                self.world.call(self.surface.disconnect)
        finally:
            self.world.stop()
        deadline = time.monotonic() + 3.0
        while script_threads() and time.monotonic() < deadline:
            time.sleep(0.01)
        leftovers = script_threads()
        assert not leftovers, "script threads still running: %r" % leftovers
        assert not self.world.errors, "\n".join(self.world.errors)
        assert not self.world.violations, self.world.violations
