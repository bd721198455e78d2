# Sourced by check_style.sh and format.sh: the files each style tool covers, from git, so build
# folders, .deps, node_modules and generated files are never included. New files not yet added
# count too, so a change is checked before it is committed.
# shellcheck shell=bash

tracked_files() {
    git -C "$ROOT" ls-files --cached --others --exclude-standard -- "$@" \
        | while IFS= read -r f; do [ -f "$ROOT/$f" ] && printf '%s\n' "$f"; done
}

cpp_files() { tracked_files 'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h'; }
python_files() { tracked_files 'source/live/*.py' 'tests/*.py' 'scripts/*.py'; }
