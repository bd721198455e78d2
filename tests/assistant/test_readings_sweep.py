"""A process killed without cleanup leaves its readings files in "live"; the next process that
publishes removes them."""
import os
import signal
import subprocess
import tempfile

from standalone_support import built_program, wait_for

HOST, pytestmark = built_program("assistant", "assistant_claim_host")


def test_files_of_a_killed_process_are_swept_by_the_next():
    with tempfile.TemporaryDirectory() as home:
        live = os.path.join(home, ".config", "Quorvell", "Kestrine", "live")
        stop = os.path.join(home, "stop")
        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)

        def start(instances):
            host = subprocess.Popen([HOST, str(instances), stop, "60"], env=env, stdout=subprocess.PIPE, text=True)
            assert host.stdout.readline().strip() == "ready"
            return host

        def files_of(host):
            prefix = "%d-" % host.pid
            return sorted(f for f in os.listdir(live) if f.startswith(prefix)) if os.path.isdir(live) else []

        # Alone, so nobody else can sweep its files before they are looked at.
        killed = start(2)
        try:
            assert wait_for(lambda: len(files_of(killed)) == 2, 20, step=0.05), files_of(killed)
            killed.send_signal(signal.SIGKILL)
            killed.wait(timeout=10)
            assert len(files_of(killed)) == 2, "a killed process cannot have removed its files"

            newcomer = start(1)
            try:
                assert wait_for(lambda: files_of(killed) == [], 20, step=0.05), files_of(killed)
                # The sweep runs just before the newcomer writes its own file.
                assert wait_for(lambda: len(files_of(newcomer)) == 1, 20, step=0.05), files_of(newcomer)
            finally:
                open(stop, "w").close()
                assert newcomer.wait(timeout=20) == 0
        finally:
            if killed.poll() is None:
                killed.kill()
                killed.wait()
