#!/usr/bin/env bash
# Sets up the machine, builds the standalone program and starts it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target Kestrine_Standalone

PROGRAM="$ROOT/build/source/Kestrine_artefacts/Release/Standalone/Kestrine"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display. Run the program under a virtual one, for example:"
    echo "  xvfb-run -a -s '-screen 0 1280x900x24' $PROGRAM"
    exit 1
fi
exec "$PROGRAM" "$@"
