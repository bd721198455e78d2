"""The rooms of the native side lean one way, and the build holds them to it: each folder below
is a library of its own (source/CMakeLists.txt) that sees only its own headers and those of the
rooms it stands on. Every side may use source/common; the Live link uses nothing else of ours;
the records (the transport as a block saw it, snapshots and their store) stand on common; the
assistant on the records, never on the processor, which hands its readings publisher what it
reads; the processor on the assistant and the Live link; the editor and the standalone
program's start-up step on the processor; the entry points alone join the processor to its
editor. Only the DSP library itself (and its own tests and benchmarks) reads the engine's
internal headers."""
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "source"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
PUBLIC_DSP = {"quor_dsp.h", "quor_analyser.h"}
# The page's files, which the build carries and the editor serves.
PAGE_FILES = {"KestrineUI.h", "KestrineUIPaths.h"}


def includes(folder, recursive=True):
    for path in sorted(folder.rglob("*") if recursive else folder.glob("*")):
        if path.suffix in (".h", ".cpp"):
            for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
                yield path.relative_to(ROOT).as_posix(), name


# room: (its folder, the rooms it stands on)
ROOMS = {
    "common": ("common", []),
    "live": ("live", ["common"]),
    "records": ("records", ["common"]),
    "assistant": ("assistant", ["records"]),
    "processor": ("plugin/processor", ["assistant", "live"]),
    "standalone": ("plugin/standalone", ["processor"]),
    "editor": ("plugin/editor", ["processor"]),
}


def below(room):
    found = set()
    for lower in ROOMS[room][1]:
        found |= {lower} | below(lower)
    return found


def may_include(room, name):
    visible = {room} | below(room)
    return (
        name in PUBLIC_DSP
        or (room == "editor" and name in PAGE_FILES)
        or any(name.startswith(ROOMS[r][0] + "/") for r in visible)
    )


@pytest.mark.parametrize("room", sorted(ROOMS))
def test_includes_lean_one_way(room):
    wrong = [f"{path}: {name}" for path, name in includes(SOURCE / ROOMS[room][0]) if not may_include(room, name)]
    assert wrong == []


def test_entry_points_are_the_only_files_beside_the_rooms():
    # Files directly in source/plugin join the processor and the editor; nothing else is there.
    assert sorted(p.name for p in (SOURCE / "plugin").glob("*.cpp")) == ["PluginEntry.cpp"]
    assert list((SOURCE / "plugin").glob("*.h")) == []


def test_every_folder_of_ours_is_a_room():
    rooms = {ROOMS[r][0] for r in ROOMS}
    ours = {
        path.parent.relative_to(SOURCE).as_posix()
        for path in SOURCE.rglob("*.cpp")
        if not path.relative_to(SOURCE).as_posix().startswith("dsp/")
    }
    loose = sorted(f for f in ours if f != "plugin" and not any(f == r or f.startswith(r + "/") for r in rooms))
    assert loose == []


def test_the_build_makes_each_room_a_library_on_the_rooms_below_it():
    # One line per room in the build, naming the same folder and the same rooms as above.
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    built = {
        m.group(1): (m.group(2), sorted(r.removeprefix("kestrine_") for r in m.group(3).split()))
        for m in re.finditer(r"^kestrine_add_room\(kestrine_(\w+) ([\w/]+)((?: kestrine_\w+)*)\)$", text, re.MULTILINE)
    }
    assert built == {room: (folder, sorted(on)) for room, (folder, on) in ROOMS.items()}


def test_dsp_internals_stay_in_the_library():
    internal = {p.name for p in (SOURCE / "dsp" / "src").glob("*.h")}
    outside = [
        f"{path}: {name}"
        for folder in ("common", "live", "records", "assistant", "plugin")
        for path, name in includes(SOURCE / folder)
        if pathlib.PurePosixPath(name).name in internal
    ]
    assert internal and outside == []
