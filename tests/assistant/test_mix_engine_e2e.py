"""Two real standalone programs, each under its own home but publishing into one product folder,
play a simulation scene under a private X server with JACK's dummy backend; the page's mix engine,
reading through the real kestrineFiles, lists both as sounding parts."""
import glob
import os
import signal
import subprocess
import tempfile

from standalone_support import STANDALONE, built_program, juce_base64_encode, needs_standalone, state_blob, wait_for

FILES_CALL, NEEDS_FILES_CALL = built_program("plugin", "plugin_files_call")
UI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui")

pytestmark = [needs_standalone, NEEDS_FILES_CALL]


def settings(name, scene):
    blob = state_blob('<KestrineState instanceName="%s"><PARAM id="simulate" value="%d.0"/></KestrineState>' % (name, scene))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            '  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' % juce_base64_encode(blob))


def test_mix_engine_lists_two_running_instances(display, jack_server):
    with tempfile.TemporaryDirectory() as root:
        shared = os.path.join(root, "Quorvell")
        product = os.path.join(shared, "Kestrine")
        os.makedirs(product)
        programs = []
        try:
            for name in ("Kick", "Bass"):
                config = os.path.join(root, name, ".config")
                os.makedirs(config)
                os.symlink(shared, os.path.join(config, "Quorvell"))
                with open(os.path.join(config, "Kestrine.settings"), "w", encoding="utf-8") as f:
                    f.write(settings(name, 8))
                env = dict(os.environ, DISPLAY=display, HOME=os.path.join(root, name), JACK_DEFAULT_SERVER=jack_server)
                env.pop("XDG_CONFIG_HOME", None)
                programs.append(subprocess.Popen([STANDALONE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

            live = os.path.join(product, "live")
            # Two programs starting their web views at once on a small machine take a while.
            published = lambda: sorted(os.listdir(live)) if os.path.isdir(live) else []
            assert wait_for(lambda: len(glob.glob(os.path.join(live, "*.json"))) == 2, 90), (
                published(), [p.poll() for p in programs])
            # Let both hear a few seconds of their scene.
            wait_for(lambda: False, 3)

            env = dict(os.environ, KESTRINE_FILES_CALL=FILES_CALL, KESTRINE_PRODUCT_FOLDER=product)
            run = subprocess.run(["npx", "vitest", "run", "src/mix/liveParts.test.ts"], cwd=UI, env=env,
                                 capture_output=True, text=True, timeout=120)
            assert run.returncode == 0, run.stdout + run.stderr
            assert "1 passed" in run.stdout, run.stdout

            for program in programs:
                program.send_signal(signal.SIGTERM)
            for program in programs:
                assert program.wait(timeout=15) == 0
        finally:
            for program in programs:
                if program.poll() is None:
                    program.kill()
                    program.wait()
