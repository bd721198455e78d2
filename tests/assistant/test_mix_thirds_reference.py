"""The page's stored numpy expectations for folding snapshots into third octaves are what the
reference script computes now (the page test compares its own folding with them)."""
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "mix_thirds_reference.py")
STORED = os.path.join(HERE, "..", "..", "ui", "test", "data", "thirds-reference.json")


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def differences(stored, fresh, where="$"):
    """Where two JSON values differ. Numbers may differ in their last bits: numpy's sums round
    differently on processors with different vector units."""
    if isinstance(stored, dict) and isinstance(fresh, dict):
        if stored.keys() != fresh.keys():
            return ["%s: keys %s against %s" % (where, sorted(stored), sorted(fresh))]
        return [d for k in stored for d in differences(stored[k], fresh[k], "%s.%s" % (where, k))]
    if isinstance(stored, list) and isinstance(fresh, list):
        if len(stored) != len(fresh):
            return ["%s: %d items against %d" % (where, len(stored), len(fresh))]
        return [d for i, (a, b) in enumerate(zip(stored, fresh)) for d in differences(a, b, "%s[%d]" % (where, i))]
    if is_number(stored) and is_number(fresh):
        same = math.isclose(stored, fresh, rel_tol=1e-12, abs_tol=1e-12)
    else:
        same = stored == fresh
    return [] if same else ["%s: %r against %r" % (where, stored, fresh)]


def test_stored_expectations_match_the_reference():
    fresh = json.loads(subprocess.run([sys.executable, SCRIPT], check=True, capture_output=True, text=True).stdout)
    with open(STORED, encoding="utf-8") as f:
        stored = json.load(f)
    assert differences(stored, fresh) == []


def test_a_difference_past_rounding_is_found():
    with open(STORED, encoding="utf-8") as f:
        stored = json.load(f)
    changed = json.loads(json.dumps(stored))
    changed["cases"][0]["thirds"][3]["db"] += 1e-6
    changed["cases"][1]["spaceL"] = changed["cases"][1]["spaceL"][:-4] + "AAA="
    found = differences(stored, changed)
    assert [d.split(":")[0] for d in found] == ["$.cases[0].thirds[3].db", "$.cases[1].spaceL"]
