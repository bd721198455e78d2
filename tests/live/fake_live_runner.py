"""Loads the installed Remote Script into a fake Live and keeps it running, for tests that drive
it from another program over the loopback link.

argv: tests folder, installed script folder, fixture, control folder, port.

The control folder steers it: "ready" is written once the script listens, after "commands" (the
script's own command table as JSON: [[type, effect], ...], effect being what the command
declares it does to Live); a file "restart" makes
it reload the control surface as Live does ("restarted" answers); "quit" ends it. A file
"schedule" (JSON {"t0": seconds since the epoch, "tracks": {name: role}}) makes the named tracks'
meters move from then on: "rise" climbs with time from t0, "fall" drops as "rise" climbs, "mute"
mutes the track and keeps its meters at 0. A file "parameter_write_s" holding a number of seconds
makes every device parameter write take that long on Live's main thread.
"""
import json
import os
import sys
import time

tests_dir, script_dir, fixture, control, port = sys.argv[1:6]
# The script reads its port from the environment it is loaded in, as in Live.
os.environ["KESTRINE_LIVE_PORT"] = port
sys.path.insert(0, tests_dir)
import fakelive  # noqa: E402

sys.path.insert(0, fakelive.MODULE_DIR)
from live_rig import import_script  # noqa: E402


def touch(name):
    open(os.path.join(control, name), "w").close()


def rising(t0):
    return min(0.95, max(0.05, 0.05 + 0.1 * (time.time() - t0)))


def level(role, t0):
    if role == "rise":
        return rising(t0)
    if role == "fall":
        return 1.0 - rising(t0)
    return 0.0


def read_schedule():
    path = os.path.join(control, "schedule")
    if not os.path.exists(path):
        return None
    try:
        with open(path) as handle:
            return json.load(handle)
    except ValueError:
        return None  # still being written


def apply_schedule(world, schedule):
    def move():
        for track in world.set.tracks:
            role = schedule["tracks"].get(track.name)
            if role is None:
                continue
            value = level(role, schedule["t0"])
            track.mute = role == "mute"
            track.meters = [value, value, value]
    world.call(move)


# The program installs the script while this waits.
while not os.path.exists(os.path.join(script_dir, "__init__.py")):
    if os.path.exists(os.path.join(control, "quit")):
        sys.exit(0)
    time.sleep(0.02)

world = fakelive.World(fakelive.load_fixture(fixture), tick_s=0.01)
world.start()


def load():
    """The script's package and its control surface, loaded afresh as Live loads them."""
    module = import_script(script_dir)
    return module, world.call(lambda: module.create_instance(world.c_instance))


def write_commands(module):
    part = os.path.join(control, "commands.part")
    with open(part, "w") as handle:
        json.dump([[name, command.effect] for name, command in module.commands.COMMANDS.items()], handle)
    os.replace(part, os.path.join(control, "commands"))


module, surface = load()
write_commands(module)
touch("ready")
schedule = None
while not os.path.exists(os.path.join(control, "quit")):
    if os.path.exists(os.path.join(control, "restart")):
        world.call(surface.disconnect)
        module, surface = load()
        os.remove(os.path.join(control, "restart"))
        touch("restarted")
    if schedule is None:
        schedule = read_schedule()
    if schedule is not None:
        apply_schedule(world, schedule)
    slow = os.path.join(control, "parameter_write_s")
    if os.path.exists(slow):
        with open(slow) as handle:
            seconds = float(handle.read() or 0)
        world.set.parameter_write_s = seconds
        os.remove(slow)
        touch("parameter_write_s.set")
    time.sleep(0.02)
world.call(surface.disconnect)
world.stop()
