#!/usr/bin/env bash
# Usage: build_folder_check.sh <checkout> <build folder>
# A build folder made for another place (the checkout was moved or copied) makes CMake stop with
# "The current CMakeCache.txt directory ... is different than the directory ... where
# CMakeCache.txt was created". Its cache and CMake's own files are then removed, so the next
# configure starts afresh here; everything else in the folder is left as it is.
set -euo pipefail

checkout="$(cd "$1" && pwd -P)"
build="$2"
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || exit 0
here="$(cd "$build" && pwd -P)"

# The folder a cache entry names, resolved, or the entry as written when it is gone.
entry() {
    local value
    value="$(sed -n "s/^$1:INTERNAL=//p" "$cache" | head -n 1)"
    if [ -n "$value" ] && [ -d "$value" ]; then (cd "$value" && pwd -P); else printf '%s\n' "$value"; fi
}
made_in="$(entry CMAKE_CACHEFILE_DIR)"
made_for="$(entry CMAKE_HOME_DIRECTORY)"
if [ "$made_in" = "$here" ] && [ "$made_for" = "$checkout" ]; then
    exit 0
fi

echo "The build folder $build was made for a checkout at another place (${made_for:-unknown})."
echo "Removing its CMake cache so it builds afresh here: the first build takes some minutes again."
rm -f -- "$cache"
rm -rf -- "$build/CMakeFiles"
