"""The page's stored numpy expectations for folding snapshots into third octaves are what the
reference script computes now (the page test compares its own folding with them)."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "mix_thirds_reference.py")
STORED = os.path.join(HERE, "..", "..", "ui", "test", "data", "thirds-reference.json")


def test_stored_expectations_match_the_reference():
    fresh = json.loads(subprocess.run([sys.executable, SCRIPT], check=True, capture_output=True, text=True).stdout)
    with open(STORED, encoding="utf-8") as f:
        stored = json.load(f)
    assert stored == fresh
