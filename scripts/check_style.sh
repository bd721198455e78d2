#!/usr/bin/env bash
# Checks that the code keeps the one style: clang-format for C++, ESLint for the page,
# pyflakes for Python. Changes nothing; prints each finding with its file, line and rule,
# runs every check even when one fails, and exits non-zero if any found something.
# scripts/format.sh applies the C++ style and the page's safe fixes.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# shellcheck source=scripts/style_files.sh
. "$ROOT/scripts/style_files.sh"

failed=0

check_cpp() {
    # clang-format names the file, line and column of each difference; the tail says how to mend it.
    if ! cpp_files | xargs -d '\n' -r clang-format --dry-run --Werror --ferror-limit=3; then
        echo "C++: the files above differ from .clang-format's layout; scripts/format.sh mends them."
        return 1
    fi
}

check_page() {
    ( cd ui && npx eslint --max-warnings 0 --cache --cache-location node_modules/.cache/eslint/ . )
}

check_python() {
    python_files | xargs -d '\n' -r /usr/bin/python3 -m pyflakes  # Debian's Python has python3-pyflakes
}

for check in check_cpp check_page check_python; do
    printf -- '--- %s\n' "${check#check_}"
    "$check" || failed=1
done
exit "$failed"
