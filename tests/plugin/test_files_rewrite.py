"""A reader in another process never meets a partial shared file while kestrineFiles rewrites
it over and over: every read is one of the two texts, whole, with its CR LF line end."""
import os
import subprocess
import tempfile
import time

from standalone_support import built_program

REWRITER, pytestmark = built_program("plugin", "plugin_files_rewriter")

LONG = b'{"long": "' + b"a" * 300000 + b'"}\r\n'
SHORT = b'{"short": 1}\r\n'


def test_reader_sees_only_whole_files():
    with tempfile.TemporaryDirectory() as root:
        product = os.path.join(root, "product")
        stop = os.path.join(root, "stop")
        target = os.path.join(product, "live", "race.json")
        writer = subprocess.Popen([REWRITER, product, stop, "30"], stdout=subprocess.PIPE, text=True)
        try:
            assert writer.stdout.readline().strip() == "ready"
            seen = set()
            deadline = time.monotonic() + 2.0
            while time.monotonic() < deadline:
                with open(target, "rb") as f:
                    data = f.read()
                assert data in (LONG, SHORT), "a partial file of %d bytes" % len(data)
                seen.add(data)
                # No temporary file of the writer is ever a ".json" file a scan would take.
                assert [n for n in os.listdir(os.path.dirname(target)) if n.endswith(".json")] == ["race.json"]
            assert seen == {LONG, SHORT}
        finally:
            open(stop, "w").close()
            assert writer.wait(timeout=10) == 0
