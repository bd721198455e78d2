#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: C++ (ctest), the DSP library
# again under AddressSanitizer and ThreadSanitizer, Python (pytest), the page (Vitest and
# browser tests in Debian's Chromium) and a smoke test of the real program under Xvfb.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="$(nproc)"
PYTHON=/usr/bin/python3   # Debian's Python, which has pytest from python3-pytest

step() { printf '\n=== %s ===\n' "$*"; }

step "Set-up"
bash scripts/setup.sh

step "Build (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$JOBS"

# Tests run with a private home folder, so nothing they write reaches the user's own
# product folder (snapshots, readings, Live link settings live under ~/.config).
TEST_HOME="$(mktemp -d "${TMPDIR:-/tmp}/kestrine-test-home.XXXXXX")"
trap 'rm -rf "$TEST_HOME"' EXIT

step "C++ tests"
HOME="$TEST_HOME" ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600

for sanitizer in address thread; do
    step "DSP tests under the $sanitizer sanitizer"
    cmake -S . -B "build-$sanitizer" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRINE_BUILD_PLUGIN=OFF -DKESTRINE_BUILD_BENCHMARKS=OFF -DKESTRINE_SANITIZE="$sanitizer" >/dev/null
    cmake --build "build-$sanitizer" -j "$JOBS"
    HOME="$TEST_HOME" ctest --test-dir "build-$sanitizer" --output-on-failure -j "$JOBS" --timeout 900
done

step "Python tests"
export KESTRINE_STANDALONE="$ROOT/build/source/Kestrine_artefacts/Release/Standalone/Kestrine"
export KESTRINE_BUILD_DIR="$ROOT/build"
HOME="$TEST_HOME" "$PYTHON" -m pytest tests -q -p no:cacheprovider

step "Page tests"
( cd ui && npx tsc -b && npx vitest run )
( cd ui && npm run --silent test:browser )

echo
echo "All tests passed."
