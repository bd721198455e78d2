"""The rooms of the native side lean one way: every side may use source/common; the Live link
uses nothing else of ours; the assistant uses the processor's surface but never the editor;
the processor knows the editor only to create it; the standalone program's start-up step knows
only the processor's state reader; only the DSP library itself (and its own
tests and benchmarks) reads the engine's internal headers."""
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "source"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def includes(folder):
    for path in sorted(folder.rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
                yield path.relative_to(ROOT).as_posix(), name


# (folder, the folders its includes may name, single files allowed beyond them)
RULES = [
    ("common", ["common/"], []),
    ("live", ["common/", "live/"], []),
    ("assistant", ["common/", "assistant/", "plugin/processor/"], []),
    ("plugin/processor", ["common/", "plugin/processor/", "live/", "assistant/"], ["plugin/editor/PluginEditor.h"]),
    ("plugin/editor", ["common/", "plugin/", "live/", "assistant/"], ["KestrineUI.h", "KestrineUIPaths.h"]),
    ("plugin/standalone", ["common/", "plugin/standalone/", "plugin/processor/"], []),
]


@pytest.mark.parametrize("folder,allowed,files", RULES, ids=[r[0] for r in RULES])
def test_includes_lean_one_way(folder, allowed, files):
    public_dsp = {"quor_dsp.h", "quor_analyser.h"}
    wrong = [
        f"{path}: {name}"
        for path, name in includes(SOURCE / folder)
        if name not in files and name not in public_dsp and not any(name.startswith(a) for a in allowed)
    ]
    assert wrong == []


def test_dsp_internals_stay_in_the_library():
    internal = {p.name for p in (SOURCE / "dsp" / "src").glob("*.h")}
    outside = [
        f"{path}: {name}"
        for folder in ("common", "live", "assistant", "plugin")
        for path, name in includes(SOURCE / folder)
        if pathlib.PurePosixPath(name).name in internal
    ]
    assert internal and outside == []
