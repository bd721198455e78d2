"""The script's files must load in Live's Python 3.7 with only the standard library, as one
package whose modules import one another relatively."""

import ast
import os
import sys

import pytest

from live_rig import SCRIPT_DIR, script_files, script_version

LIVE_MODULES = {"Live", "_Framework"}
FILES = script_files()


def _tree(path):
    with open(path, encoding="utf-8") as handle:
        return ast.parse(handle.read(), filename=path, feature_version=(3, 7))


@pytest.mark.parametrize("path", FILES, ids=[os.path.basename(p) for p in FILES])
def test_parses_as_python_3_7(path):
    _tree(path)


@pytest.mark.parametrize("path", FILES, ids=[os.path.basename(p) for p in FILES])
def test_imports_only_the_standard_library_live_and_its_own_modules(path):
    own = {os.path.splitext(os.path.basename(p))[0] for p in FILES} - {"__init__"}
    outside = set()
    for node in ast.walk(_tree(path)):
        if isinstance(node, ast.Import):
            outside.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.level == 0:
            outside.add(node.module.split(".")[0])
        elif isinstance(node, ast.ImportFrom):
            # Relative imports reach the package's own modules only, one level up at most.
            assert node.level == 1, ast.dump(node)
            named = [node.module] if node.module else [alias.name for alias in node.names]
            assert set(named) <= own, named
    outside -= set(sys.stdlib_module_names) | LIVE_MODULES
    assert not outside, outside


def test_the_package_holds_only_python_files():
    # The program carries and installs every file of this folder; anything else would be left out.
    present = set(os.listdir(SCRIPT_DIR)) - {"__pycache__"}
    assert present == {os.path.basename(p) for p in FILES}


def test_version_marker_reads_as_the_program_reads_it():
    # Only __init__.py is read for the version, and the first marker wins.
    version = script_version()
    parts = version.split(".")
    assert len(parts) == 3 and all(p.isdigit() for p in parts), version
    marked = [p for p in FILES if 'BRIDGE_VERSION = "' in open(p, encoding="utf-8").read()]
    assert marked == [os.path.join(SCRIPT_DIR, "__init__.py")]
