#!/usr/bin/env bash
# Sets up the machine, checks the code's style (clang-format, ESLint, pyflakes), builds everything
# and runs every test: C++ (ctest), the DSP library again under AddressSanitizer and
# ThreadSanitizer, the C++ tests of what reads outside input under AddressSanitizer and
# UndefinedBehaviorSanitizer, Python (pytest), the page (Vitest and browser tests in Debian's
# Chromium) and a smoke test of the real program under Xvfb.
#
# Every stage runs even when an earlier one failed, so one failure never hides the others;
# the end prints one table of the stages and exits non-zero if any failed.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="$(nproc)"
PYTHON=/usr/bin/python3   # Debian's Python, which has pytest from python3-pytest

STAGE_NAMES=()
STAGE_RESULTS=()
STAGE_MINUTES=()

# Runs one stage in a subshell with errexit, so its first failing command ends that stage only.
# The subshell is waited for rather than tested with ||, where bash would ignore errexit.
stage() {
    local name="$1"; shift
    printf '\n=== %s ===\n' "$name"
    local started=$SECONDS result=passed
    ( set -e; "$@" ) &
    wait $! || result=failed
    STAGE_NAMES+=("$name")
    STAGE_RESULTS+=("$result")
    STAGE_MINUTES+=("$(awk -v s=$((SECONDS - started)) 'BEGIN { printf "%.1f", s / 60 }')")
    [ "$result" = passed ] || printf '\n=== %s: FAILED ===\n' "$name"
}

summary() {
    local failed=0 i
    printf '\n%-44s %-7s %s\n' "Stage" "Result" "Minutes"
    printf '%-44s %-7s %s\n' "-----" "------" "-------"
    for i in "${!STAGE_NAMES[@]}"; do
        printf '%-44s %-7s %7s\n' "${STAGE_NAMES[$i]}" "${STAGE_RESULTS[$i]}" "${STAGE_MINUTES[$i]}"
        [ "${STAGE_RESULTS[$i]}" = passed ] || failed=1
    done
    printf '%-44s %-7s %7s\n' "All" "" "$(awk -v s=$SECONDS 'BEGIN { printf "%.1f", s / 60 }')"
    if [ "$failed" -eq 0 ]; then
        echo; echo "All tests passed."
    else
        echo; echo "Some stages failed; their output is above, under their names."
    fi
    return "$failed"
}

# Tests run with a private home folder, so nothing they write reaches the user's own
# product folder (snapshots, readings, Live link settings live under ~/.config).
TEST_HOME="$(mktemp -d "${TMPDIR:-/tmp}/kestrine-test-home.XXXXXX")"
trap 'rm -rf "$TEST_HOME"' EXIT

build_release() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j "$JOBS"
}

cpp_tests() {
    HOME="$TEST_HOME" ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600
}

dsp_sanitized_tests() {
    local sanitizer="$1"
    cmake -S . -B "build-$sanitizer" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRINE_BUILD_PLUGIN=OFF -DKESTRINE_BUILD_BENCHMARKS=OFF -DKESTRINE_SANITIZE="$sanitizer" >/dev/null
    cmake --build "build-$sanitizer" -j "$JOBS"
    HOME="$TEST_HOME" ctest --test-dir "build-$sanitizer" --output-on-failure -j "$JOBS" --timeout 900
}

# The whole program (JUCE, the editor, the Live link, the assistant) under AddressSanitizer and
# UndefinedBehaviorSanitizer, every finding fatal, for the C++ tests of everything that reads
# what others wrote: the Live link, the assistant's shared folders and requests, saved state,
# snapshot files, the shared files function, the assistant's settings and Claude Code's output.
# The DSP library's tests run under the sanitizers in the stage above; the editor's frames,
# parameters and the real web view checks (whose web view runs in helper processes outside the
# sanitizers) stay out, so that the stage's build and run fit the test command's time.
# Optimised lightly so the build stays short; leaks are not judged (the toolkits the program
# loads keep memory for the life of the process).
whole_program_sanitized_tests() {
    local targets=() file
    for file in tests/live/test_*.cpp tests/assistant/test_*.cpp; do
        targets+=("$(basename "$(dirname "$file")")_$(basename "$file" .cpp | sed 's/^test_//')")
    done
    targets+=(plugin_hostile_input plugin_state plugin_state_xml plugin_snapshot plugin_snapshot_store
              plugin_snapshot_file_work plugin_files_feature plugin_assistant_functions plugin_claude_code
              plugin_outside_files)
    cmake -S . -B build-sanitized -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DKESTRINE_BUILD_BENCHMARKS=OFF -DKESTRINE_SANITIZE=address >/dev/null
    cmake --build build-sanitized -j "$JOBS" --target "${targets[@]}"
    local chosen
    chosen="$(IFS='|'; echo "${targets[*]}")"
    HOME="$TEST_HOME" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build-sanitized --output-on-failure -j "$JOBS" --timeout 900 -R "^($chosen)\\."
}

# The Python tests and the page's tests against the real engine find the build through these.
export KESTRINE_STANDALONE="$ROOT/build/source/Kestrine_artefacts/Release/Standalone/Kestrine"
export KESTRINE_BUILD_DIR="$ROOT/build"

python_tests() {
    HOME="$TEST_HOME" "$PYTHON" -m pytest tests -q -p no:cacheprovider
}

page_unit_tests() { cd ui && npx tsc -b && npx vitest run; }
page_browser_tests() { cd ui && npm run --silent test:browser; }

stage "Set-up" bash scripts/setup.sh
stage "Style" bash scripts/check_style.sh
stage "Build (Release)" build_release
stage "C++ tests" cpp_tests
stage "DSP tests under the address sanitizer" dsp_sanitized_tests address
stage "DSP tests under the thread sanitizer" dsp_sanitized_tests thread
stage "Whole program under the address sanitizer" whole_program_sanitized_tests
stage "Python tests" python_tests
stage "Page type check and unit tests" page_unit_tests
stage "Page browser tests" page_browser_tests

summary
