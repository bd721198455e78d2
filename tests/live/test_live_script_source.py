"""The script's text must load in Live's Python 3.7 with only the standard library."""

import ast
import sys

from live_rig import SCRIPT_SOURCE

LIVE_MODULES = {"Live", "_Framework"}


def _source():
    with open(SCRIPT_SOURCE, encoding="utf-8") as handle:
        return handle.read()


def test_parses_as_python_3_7():
    ast.parse(_source(), feature_version=(3, 7))


def test_imports_only_the_standard_library_and_live():
    imported = set()
    for node in ast.walk(ast.parse(_source())):
        if isinstance(node, ast.Import):
            imported.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            assert node.level == 0, "the script is one file; it imports nothing relative"
            imported.add(node.module.split(".")[0])
    outside = imported - set(sys.stdlib_module_names) - LIVE_MODULES
    assert not outside, outside


def test_version_marker_reads_as_the_program_reads_it():
    # The program takes the text after the first 'BRIDGE_VERSION = "' up to the next quote.
    text = _source()
    marker = 'BRIDGE_VERSION = "'
    start = text.index(marker) + len(marker)
    assert text[start:text.index('"', start)].strip() == "0.11.0"
