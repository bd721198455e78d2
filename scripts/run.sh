#!/usr/bin/env bash
# Sets up the machine, builds the standalone program and starts it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# Said before the set-up and the build, so nobody waits minutes to learn the program cannot open.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display, so the program's window cannot open. Run this under a virtual one:"
    command -v xvfb-run >/dev/null 2>&1 || echo "  bash scripts/setup.sh    # installs xvfb-run among the rest"
    echo "  xvfb-run -a -s '-screen 0 1280x900x24' bash scripts/run.sh"
    exit 1
fi

bash scripts/setup.sh
# A checkout that was moved or copied still carries a build folder made for the old place.
bash scripts/build_folder_check.sh "$ROOT" "$ROOT/build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target Kestrine_Standalone

exec "$ROOT/build/source/Kestrine_artefacts/Release/Standalone/Kestrine" "$@"
