#!/usr/bin/env bash
# Applies the one style to the whole tree: clang-format to every C++ file under source/ and
# tests/ (benchmarks included), and ESLint's safe fixes to the page. Python has no formatter
# here; pyflakes only reports. Run it, review the diff, commit it on its own.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# shellcheck source=scripts/style_files.sh
. "$ROOT/scripts/style_files.sh"

cpp_files | xargs -d '\n' -r clang-format -i
# --fix applies only fixes ESLint marks as safe; what is left it reports, and the exit status says so.
( cd ui && npx eslint --fix . ) || echo "[format] ESLint found what it cannot fix by itself; see above."
