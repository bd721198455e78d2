#!/usr/bin/env python3
"""How the page behaves in the real program: the built standalone under a private X server
(1280x1024) with JACK's dummy backend and a private home folder, a simulation scene playing
from a restored state. It keeps the Analyser card up for a while, measures the CPU of the
program's processes (the web view's content process above all) and what the page says of its
own drawing, then clicks each other tab in turn with a real X event (where the page's dump says
the tab sits), reads the tab back from the page's dump and measures again there. One table at
the end sets every tab against its budget.

Not part of the test command. Build first, then run by hand from the repository root:

    /usr/bin/python3 tests/bench/standalone_page_bench.py [--program PATH] [--seconds 60] [--tab-seconds 20]
        [--tabs loudness,key,depth,phase,bands] [--scene 8] [--stage]

--stage measures with the Stage display on beside Space: it is switched on from the keyboard
(Tab along the page from the header's logo to the Displays group's Stage button, then Space),
and the page's own dump must confirm it before anything is measured.

The page's drawing statistics come from debug dumps it writes on a real Ctrl+Shift+D. A dump
every 8 s keeps the note the page shows for 12 s after one in place, so that its coming and going,
which reflows the whole page, falls outside what is measured. The
screenshot taken 10 s into the Analyser window is kept in a private folder whose path is printed.
Between two dumps the page's own counts give, per kind of frame, the frames the editor sent (its
frames are numbered) and those the page received; per display shown, its draws next to those
frames and the frames it never drew (replaced by a newer one first, or lost on the way); and the
page lateness: the share of animation frames, counted while a display is shown, that came more
than 34 ms after the one before; and each display's mean time per draw (the web view may round
each reading to a whole millisecond). Beside each tab's CPU stand the web content process's minor
page faults per second: the web view paints every change into a fresh shared bitmap, and on a
virtual machine each page first touched there or in a new buffer can cost ~10 us.
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from standalone_support import juce_base64_encode, state_blob, wait_for  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_PROGRAM = os.path.join(ROOT, "build", "source", "Kestrine_artefacts", "Release", "Standalone", "Kestrine")
SCREEN = (1280, 1024)
TICKS = os.sysconf("SC_CLK_TCK")
# Less than the 12 s the page's debug note stays after a dump.
NOTE_REFRESH_S = 8.0

# The Analyser's budgets beyond its web content's CPU.
GOALS = {
    "all processes CPU on Analyser": ("<=", 55.0, "%"),
    "page lateness on Analyser": ("<=", 0.0, "%"),
    "wave frames never drawn": ("<=", 0.0, "%"),
    "wave draws per second": (">=", 25.0, "/s"),
}
# Each tab's budget for the web content process, % of one core. The Phase and Bands tabs have a
# plot that follows every frame (the goniometer, the spectrum strip); the others only text and
# bars that change a few times a second.
TAB_BUDGETS = {"analyser": 30.0, "loudness": 10.0, "key": 10.0, "depth": 10.0, "phase": 15.0, "bands": 15.0}
# The tabs in the order the page shows them.
TAB_ORDER = ["analyser", "loudness", "key", "depth", "phase", "bands", "assistant"]


def run(argv, env, **kwargs):
    return subprocess.run(argv, env=env, capture_output=True, text=True, **kwargs)


# --- Processes -----------------------------------------------------------------------------------

def _stat(pid):
    """(parent, comm, utime + stime in ticks, minor page faults) from /proc/<pid>/stat, or None
    once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    # The command name sits in parentheses and may itself hold spaces or parentheses.
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), comm, int(fields[11]) + int(fields[12]), int(fields[7])


def process_tree(root):
    """The program and every process below it: pid -> (parent, comm, cpu ticks, minor faults)."""
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = _stat(int(name))
            if s is not None:
                stats[int(name)] = s
    tree, frontier = {}, [root]
    while frontier:
        pid = frontier.pop()
        if pid in stats and pid not in tree:
            tree[pid] = stats[pid]
            frontier.extend(child for child, s in stats.items() if s[0] == pid)
    return tree


def role_of(pid, root, comm, program_path):
    if pid == root:
        return "program"
    if comm.startswith("WebKitWebProces"):
        return "web content (WebKitWebProcess)"
    if comm.startswith("WebKitNetworkPr"):
        return "WebKitNetworkProcess"
    try:
        same_program = os.readlink("/proc/%d/exe" % pid) == os.path.realpath(program_path)
    except OSError:
        same_program = False
    if same_program:
        return "program's web view host (subprocess)"
    return comm


class CpuWindow:
    """CPU time of each process in the tree between start() and stop(), as % of one core, and
    the web content process's page faults per second: on a virtual machine a fault can cost
    ~10 us, so memory the page touches afresh (new buffers, bitmaps) shows up as CPU."""

    def __init__(self, root, program_path):
        self.root, self.program_path = root, program_path

    def start(self):
        self.t0, self.before = time.monotonic(), process_tree(self.root)

    def stop(self):
        elapsed = time.monotonic() - self.t0
        after = process_tree(self.root)
        rows = []
        self.web_faults = 0.0
        for pid, (_, comm, ticks, faults) in sorted(after.items()):
            # A process born inside the window counts from zero.
            was = self.before.get(pid, (0, comm, 0, 0))
            role = role_of(pid, self.root, comm, self.program_path)
            rows.append((role, pid, 100.0 * (ticks - was[2]) / TICKS / elapsed))
            if role.startswith("web content"):
                self.web_faults += (faults - was[3]) / elapsed
        return rows


def web_content_cpu(rows):
    values = [cpu for role, _, cpu in rows if role.startswith("web content")]
    return sum(values) if values else None


# --- The program's window and its page ------------------------------------------------------------

class Program:
    def __init__(self, args, home, env):
        self.args, self.home, self.env = args, home, env
        self.debug = os.path.join(home, ".config", "Quorvell", "Kestrine", "debug")
        self.window = None

    def find_page(self):
        """The web view's own window (the plug the editor embeds, deepest of the large windows
        inside the program's top-level one): its id and where the page lies on the screen, or
        None until it is there."""
        tops = run(["xdotool", "search", "--name", "^Kestrine$"], self.env).stdout.split()
        best = None
        for top in tops:
            tree = run(["xwininfo", "-id", top, "-tree"], self.env).stdout
            for line in tree.splitlines():
                # e.g.  0x40000e "Kestrine": ("Kestrine" "Kestrine")  1180x980+0+0  +53+53
                m = re.match(r"\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+([+-]-?\d+)([+-]-?\d+)\s*$", line)
                if m and int(m.group(2)) > 100 and int(m.group(3)) > 100:
                    rect = (int(m.group(4)), int(m.group(5)), int(m.group(2)), int(m.group(3)))
                    best = (str(int(m.group(1), 16)), rect)  # later lines lie deeper
        return best

    def key(self, *names):
        run(["xdotool", "key", "--window", self.window] + list(names), self.env, check=True)

    def click(self, x, y):
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], self.env, check=True)

    def _folders(self):
        try:
            return set(os.listdir(self.debug))
        except OSError:
            return set()

    def dump(self, timeout):
        """Presses Ctrl+Shift+D as a real key event and reads the dump the page asks for: the
        page's own state (with its "render" statistics) and when the native side wrote it."""
        before = self._folders()
        sent = time.monotonic()
        run(["xdotool", "key", "--window", self.window, "ctrl+shift+d"], self.env, check=True)

        def written():
            for name in self._folders() - before:
                path = os.path.join(self.debug, name, "state.json")
                if os.path.exists(path):  # replaced atomically: whole once it is there
                    return path
            return None

        path = wait_for(written, timeout, step=0.1)
        if not path:
            return None
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        page = state.get("page") or {}
        return {
            "page": page,
            "render": page.get("render") if isinstance(page, dict) else None,
            "written": os.stat(path).st_mtime,
            "answer_s": time.monotonic() - sent,
        }

    def hold(self, seconds, at_second=None, then=None):
        """Waits while the page is measured. Each dump shows a note in the page's header for
        12 s; its coming and going reflows the whole page, which a user who saves no reports
        never sees. So a dump every few seconds keeps the note there (only its folder text
        changes) and the window measures the page as it stays. `then` runs once, `at_second`
        seconds in; the answer says whether it ran."""
        start = time.monotonic()
        last_dump = start
        while True:
            now = time.monotonic()
            if now - start >= seconds:
                return then is None
            if then and at_second is not None and now - start >= at_second:
                then()
                then = None
            if now - last_dump >= NOTE_REFRESH_S:
                self.dump(self.args.dump_timeout)
                last_dump = time.monotonic()
            time.sleep(min(0.5, max(0.0, seconds - (time.monotonic() - start))))


def write_settings(home, scene):
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    # Wave, spectrum and space are on by default; the scene is what the state restores.
    state = state_blob('<KestrineState><PARAM id="simulate" value="%d.0"/></KestrineState>' % scene)
    settings = ET.Element("PROPERTIES")
    ET.SubElement(settings, "VALUE", name="filterState", val=juce_base64_encode(state))
    audio = ET.SubElement(settings, "VALUE", name="audioSetup")
    ET.SubElement(audio, "DEVICESETUP", deviceType="JACK", audioOutputDeviceName="system",
                  audioInputDeviceName="system", audioDeviceRate="48000", audioDeviceBufferSize="512")
    ET.ElementTree(settings).write(os.path.join(config, "Kestrine.settings"), encoding="UTF-8", xml_declaration=True)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        sys.exit("Xvfb did not report its display number")
    return xvfb, ":" + number


def start_jack(env):
    jackd = subprocess.Popen(["jackd", "-n", env["JACK_DEFAULT_SERVER"], "-d", "dummy", "-r", "48000", "-p", "512"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    if not wait_for(lambda: run(["jack_lsp"], env).returncode == 0, 10):
        sys.exit("the JACK dummy server did not start")
    return jackd


def stop(process, seconds=10):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- Measuring --------------------------------------------------------------------------------------

def draw_rates(first, last):
    if not first or not last or not first["render"] or not last["render"]:
        return None
    seconds = last["written"] - first["written"]
    a, b = first["render"].get("drawn", {}), last["render"].get("drawn", {})
    return {k: (b[k] - a.get(k, 0)) / seconds for k in b} if seconds > 0 else None


# Which frames each display draws from, as the page's statistics count them.
DISPLAY_FRAMES = {"wave": "meters", "goniometer": "meters", "history": "meters",
                  "spectrum": "spectrum", "space": "spectrum", "stage": "spectrum"}


def page_window(first, last):
    """What the page says of the time between two dumps: frames the native side sent and the page
    received, per second; per display shown, its draws per second and the share of its frames it
    never drew; and the share of animation frames that ran late. None where the page does not
    report it (an older page)."""
    if not first or not last or not first["render"] or not last["render"]:
        return None
    a, b = first["render"], last["render"]
    seconds = last["written"] - first["written"]
    if seconds <= 0 or "frames" not in b or "displays" not in b or "clock" not in b:
        return None
    frames = {}
    for kind, now in b["frames"].items():
        was = a.get("frames", {}).get(kind, {})
        frames[kind] = {k: (now[k] - was.get(k, 0)) / seconds for k in ("sent", "received")}
    displays = {}
    for name, now in b["displays"].items():
        was = a.get("displays", {}).get(name, {})
        drawn, skipped = now["drawn"] - was.get("drawn", 0), now["skipped"] - was.get("skipped", 0)
        if not now.get("shown") and drawn == 0:
            continue
        displays[name] = {
            "draws/s": drawn / seconds,
            "skipped/s": skipped / seconds,
            # Of the frames that reached the display or were lost on the way: those never drawn.
            "never drawn %": 100.0 * skipped / (drawn + skipped) if drawn + skipped else None,
            "frames": DISPLAY_FRAMES.get(name),
            "shown": bool(now.get("shown")),
            "draw ms": (b.get("drawMs") or {}).get(name),
        }
    counted = b["clock"]["frames"] - a.get("clock", {}).get("frames", 0)
    late = b["clock"]["late"] - a.get("clock", {}).get("late", 0)
    by_socket = (b["framesBySocket"] - a.get("framesBySocket", 0)) / seconds if "framesBySocket" in b else None
    return {"seconds": seconds, "frames": frames, "displays": displays, "by socket/s": by_socket,
            "late %": 100.0 * late / counted if counted > 0 else None, "animation frames": counted}


def print_page_window(title, w):
    if w is None:
        print("  %s: the page's dumps do not say what it drew (n/a)" % title)
        return
    print("  %s, %.0f s between the page's dumps:" % (title, w["seconds"]))
    for kind, f in sorted(w["frames"].items()):
        print("    %-10s frames sent %5.1f /s, received %5.1f /s" % (kind, f["sent"], f["received"]))
    print("    frames that came over the frame socket (not fetched): %s" % fmt(w["by socket/s"], " /s", 1))
    for name, d in sorted(w["displays"].items()):
        sent = w["frames"].get(d["frames"], {}).get("sent")
        print("    %-10s draws %5.1f /s next to %s %s frames sent /s; never drawn %5.1f /s (%s); mean draw %s%s" % (
            name, d["draws/s"], fmt(sent, "", 1), d["frames"], d["skipped/s"],
            fmt(d["never drawn %"], "%"), fmt(d["draw ms"], "ms", 2), "" if d["shown"] else ", no longer shown"))
    print("    animation frames late (over 34 ms after a draw asked for one): %s of %d" % (fmt(w["late %"], "%"), w["animation frames"]))


def click_tab(program, args, tab, last_dump):
    """Clicks the tab where the page's own statistics say it sits (its centre in page pixels,
    from the dump) and reads the tab back from a dump. A page that does not report where its
    tabs are gets --tab-at (the Loudness tab's centre), nudged along the tab row by whole tabs
    while the page names another tab."""
    _, (left, top, _, _) = program.find_page()
    reported = ((last_dump or {}).get("render") or {}).get("tabsAt") or {}
    if tab in reported:
        x, y = reported[tab]
        source = "where the page reports the tab"
    else:
        x, y = args.tab_at
        x += (TAB_ORDER.index(tab) - TAB_ORDER.index("loudness")) * args.tab_pitch
        source = "--tab-at (the page does not report where its tabs are)"
    tx, ty = left + x, top + y
    for _ in range(4):
        program.click(tx, ty)
        clicked_at = time.monotonic()
        d = program.dump(args.dump_timeout)
        if d is None:
            return None, (tx, ty), "no dump within %d s (%s)" % (args.dump_timeout, source), False
        shown = (d["render"] or {}).get("tab")
        if shown is None:
            return d, (tx, ty), "the page does not report its tab: unverified", False
        if shown == tab:
            return d, (tx, ty), "verified in %.1f s, clicked %s" % (time.monotonic() - clicked_at, source), True
        now = (d["render"] or {}).get("tabsAt") or {}
        if tab in now:
            tx, ty = left + now[tab][0], top + now[tab][1]
        elif shown in TAB_ORDER:
            tx += (TAB_ORDER.index(tab) - TAB_ORDER.index(shown)) * args.tab_pitch
        else:
            break
    return d, (tx, ty), "the page shows %r after the clicks (%s)" % (shown, source), False


DISPLAYS = ["showWave", "showSpectrum", "showSpace", "showStage"]


def switch_stage_on(program, page, args):
    """Switches the Stage display on from the keyboard and returns what the page's dump says.

    Tab moves from the header's logo along the page's controls; the Displays group's four
    toggles come one after another, so the dump after Space tells which of them the focus
    reached: another display's toggle is pressed back and the focus moves on towards Stage.
    Anything else is pressed back too (Space again) and the run stops."""
    program.click(page[1][0] + 20, page[1][1] + 18)
    before = program.dump(args.dump_timeout)
    if not before:
        return None, "no dump before the keys"
    shown = {k: before["page"].get(k) for k in DISPLAYS}
    if shown["showStage"] is True:
        return before, "Stage was already on"
    program.key(*(["Tab"] * args.stage_tabs))
    for _ in range(len(DISPLAYS)):
        program.key("space")
        after = program.dump(args.dump_timeout)
        if not after:
            return None, "no dump after the keys"
        flipped = [k for k in DISPLAYS if after["page"].get(k) != shown[k]]
        if flipped == ["showStage"]:
            return after, "Stage on, confirmed by the page"
        if len(flipped) == 1:
            # Another display's toggle (they all come before Stage): put it back, step on.
            program.key("space")
            program.key("Tab")
            continue
        program.key("space")
        return None, "Space after %d Tabs pressed something other than a display toggle (%s)" % (
            args.stage_tabs, ", ".join(flipped) or "no display changed")
    return None, "Stage never came on"


def fmt(value, unit="%", digits=1):
    return "n/a" if value is None else ("%.*f %s" % (digits, value, unit)).strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.environ.get("KESTRINE_STANDALONE") or DEFAULT_PROGRAM)
    parser.add_argument("--seconds", type=float, default=60.0, help="time on the Analyser card")
    parser.add_argument("--tab-seconds", type=float, default=20.0, help="time on each other tab")
    parser.add_argument("--tab-settle", type=float, default=2.0, help="seconds after a tab shows before measuring it")
    parser.add_argument("--tabs", type=lambda text: [t for t in text.split(",") if t], default=TAB_ORDER[1:6],
                        help="the other tabs to measure after the Analyser, in order (default: %(default)s)")
    parser.add_argument("--scene", type=int, default=8, help="simulation scene (the 'simulate' choice)")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds after the page answers before measuring")
    parser.add_argument("--dump-timeout", type=int, default=60, help="seconds to wait for a dump the page asks for")
    parser.add_argument("--tab-at", type=int, nargs=2, default=(465, 21), metavar=("X", "Y"),
                        help="the Loudness tab's centre in page coordinates, for a page that does not report it")
    parser.add_argument("--tab-pitch", type=int, default=78, help="rough distance between tab centres")
    parser.add_argument("--out", default=None, help="folder for the screenshot (default: a new private one)")
    parser.add_argument("--stage", action="store_true", help="measure with the Stage display on beside Space")
    parser.add_argument("--stage-tabs", type=int, default=11,
                        help="Tabs from the header's logo to the Displays group's first guess at Stage")
    args = parser.parse_args()

    unknown = [t for t in args.tabs if t not in TAB_ORDER or t == "analyser"]
    if unknown:
        sys.exit("no such tab to measure after the Analyser: %s (the tabs: %s)" % (", ".join(unknown), ", ".join(TAB_ORDER[1:])))
    if not os.access(args.program, os.X_OK):
        sys.exit("no program at %s (build first, or pass --program)" % args.program)
    out = args.out or tempfile.mkdtemp(prefix="kestrine-page-bench-")
    os.makedirs(out, mode=0o700, exist_ok=True)
    shot = os.path.join(out, "analyser-10s.png")

    with tempfile.TemporaryDirectory(prefix="kestrine-bench-home-") as home:
        write_settings(home, args.scene)
        xvfb, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, HOME=home, JACK_NO_AUDIO_RESERVATION="1",
                   JACK_DEFAULT_SERVER="kestrine-bench-%d" % os.getpid())
        env.pop("XDG_CONFIG_HOME", None)
        jackd = start_jack(env)
        proc = None
        try:
            proc = subprocess.Popen([args.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            program = Program(args, home, env)
            page = wait_for(program.find_page, 60)
            if not page:
                sys.exit("the program's web view never appeared")
            program.window = page[0]
            if not wait_for(lambda: "Kestrine:out_1" in run(["jack_lsp"], env).stdout, 30):
                sys.exit("the program never opened its JACK ports")

            # The web view takes keys once it has the focus: a click on the header's logo, which
            # does nothing else, gives it.
            first_answer = time.monotonic()

            def answered():
                program.click(page[1][0] + 20, page[1][1] + 18)
                return program.dump(10)

            ready = wait_for(answered, 90, step=0)
            if not ready:
                sys.exit("the page never answered Ctrl+Shift+D")
            print("page answered its first dump %.1f s after the window showed" % (time.monotonic() - first_answer))
            if ready["render"] is None:
                print("note: the page's dump has no \"render\" statistics yet; lateness and draws are n/a")
            hidden = [k for k in ("showWave", "showSpectrum") if ready["page"].get(k) is not True]
            if hidden:
                print("note: the page says these displays are off: %s" % ", ".join(hidden))
            stage_note = None
            if args.stage:
                confirmed, stage_note = switch_stage_on(program, page, args)
                print("Stage: %s" % stage_note)
                if not confirmed:
                    sys.exit("could not switch the Stage display on; nothing measured")
                print("displays on: %s" % ", ".join(k[4:] for k in DISPLAYS if confirmed["page"].get(k) is True))
            program.hold(args.settle)

            # The Analyser card, where the program opens; clicked if the page shows another tab.
            opened = program.dump(args.dump_timeout)
            analyser_check = "the tab the program opened on, read from the page's dump"
            if ((opened or {}).get("render") or {}).get("tab") not in (None, "analyser"):
                _, _, analyser_check, _ = click_tab(program, args, "analyser", opened)
                program.hold(args.settle)
            cpu = CpuWindow(proc.pid, args.program)
            start_dump = program.dump(args.dump_timeout)
            load = os.getloadavg()[0]
            cpu.start()
            shot_taken = program.hold(args.seconds, 10, lambda: run(["import", "-window", "root", shot], env, check=True))
            analyser = cpu.stop()
            end_dump = program.dump(args.dump_timeout)
            rates = draw_rates(start_dump, end_dump)
            windows = [{"tab": "analyser", "seconds": args.seconds, "rows": analyser, "faults": cpu.web_faults,
                        "page": page_window(start_dump, end_dump),
                        "verdict": analyser_check, "verified": True, "where": None, "load": (load, os.getloadavg()[0])}]

            # Each other tab, reached by a real click.
            last = end_dump
            for tab in args.tabs:
                _, where, verdict, verified = click_tab(program, args, tab, last)
                program.hold(args.tab_settle)
                tab_start = program.dump(args.dump_timeout)
                load = os.getloadavg()[0]
                cpu = CpuWindow(proc.pid, args.program)
                cpu.start()
                program.hold(args.tab_seconds)
                rows = cpu.stop()
                last = program.dump(args.dump_timeout)
                shown = ((last or {}).get("render") or {}).get("tab")
                if verified and shown != tab:
                    verified, verdict = False, "the page showed %r at the end of the window" % shown
                windows.append({"tab": tab, "seconds": args.tab_seconds, "rows": rows, "faults": cpu.web_faults,
                                "page": page_window(tab_start, last),
                                "verdict": verdict, "verified": verified, "where": where, "load": (load, os.getloadavg()[0])})
                run(["import", "-window", "root", os.path.join(out, "%s.png" % tab)], env, check=True)

            stop(proc, 15)
        finally:
            if proc is not None:
                stop(proc)
            stop(jackd)
            stop(xvfb)

    for w in windows:
        print()
        name = w["tab"].capitalize()
        if w["where"] is None:
            print("%s tab, %.0f s (scene %d)%s; %s:" % (name, w["seconds"], args.scene, ", Stage on" if args.stage else "", w["verdict"]))
        else:
            print("%s tab, %.0f s: clicked at %d,%d; %s" % (name, w["seconds"], w["where"][0], w["where"][1], w["verdict"]))
        print("  load average (1 min) at the start and end: %.2f, %.2f" % w["load"])
        for role, pid, value in w["rows"]:
            print("  %-40s pid %-7d %6.1f %% of a core" % (role, pid, value))
        print("  %-40s %6.1f %% of a core" % ("all of the program's processes", sum(v for _, _, v in w["rows"])))
        print_page_window("the page on the %s tab" % name, w["page"])

    analyser = windows[0]
    wave = ((analyser["page"] or {}).get("displays") or {}).get("wave") or {}
    measured = {
        "all processes CPU on Analyser": sum(v for _, _, v in analyser["rows"]),
        "page lateness on Analyser": analyser["page"] and analyser["page"]["late %"],
        "wave frames never drawn": wave.get("never drawn %"),
        "wave draws per second": rates.get("wave") if rates else None,
    }

    def verdict(value, op, goal):
        return "" if value is None else ("met" if (value <= goal if op == "<=" else value >= goal) else "MISSED")

    print()
    print("%-10s %13s %8s %7s %10s %10s %8s  %s" % ("tab", "web content", "budget", "", "all procs", "web faults", "load", "tab verified"))
    for w in windows:
        web, budget = web_content_cpu(w["rows"]), TAB_BUDGETS.get(w["tab"])
        print("%-10s %13s %8s %7s %10s %8.0f/s %8s  %s" % (
            w["tab"], fmt(web), "n/a" if budget is None else "<= %g %%" % budget,
            "" if budget is None else verdict(web, "<=", budget), fmt(sum(v for _, _, v in w["rows"])), w["faults"],
            "%.1f-%.1f" % w["load"], "yes" if w["verified"] else "NO: " + w["verdict"]))
    print()
    print("%-30s %12s %10s  %s" % ("Analyser measure", "measured", "goal", ""))
    for name, (op, goal, unit) in GOALS.items():
        value = measured[name]
        # A share under 0.05 % would print as 0.0 next to a missed goal of 0.
        digits = 2 if value is not None and 0 < value < 0.1 else 1
        print("%-30s %12s %10s  %s" % (name, fmt(value, unit, digits), "%s %g %s" % (op, goal, unit), verdict(value, op, goal)))
    if rates:
        print("draws per second of each display: " + ", ".join("%s %.1f" % kv for kv in sorted(rates.items())))
    print()
    print("screenshot after 10 s on the Analyser card: %s" % (shot if shot_taken else "not taken"))
    print("screenshots at the end of each other tab's window: %s" % ", ".join(
        os.path.join(out, "%s.png" % w["tab"]) for w in windows[1:]))


if __name__ == "__main__":
    # A plain kill still takes the private X server, JACK and the program down with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    main()
