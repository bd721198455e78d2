#!/usr/bin/env bash
# Brings a Debian bookworm machine to a state where Kestrine builds and its tests run.
# Safe to re-run: every step checks first and does nothing when its work is already there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/.deps"
JUCE_VERSION="9.0.4"
JUCE_DEB_VERSION="9.0.4+ds-1"
JUCEAIDE_DEB_VERSION="7.0.5+ds-1"
JUCE_DIR="$DEPS/juce-$JUCE_VERSION"

say() { printf '[setup] %s\n' "$*"; }
fail() { printf '[setup] %s\n' "$*" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || fail "Installing packages needs root, and sudo is not available. Run this again as root."
    SUDO="sudo"
fi

DEBIAN_PACKAGES=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    libgtest-dev libgmock-dev libbenchmark-dev
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-gnutls-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libgl-dev libpng-dev libjpeg-dev libwebp-dev
    libflac-dev libogg-dev libvorbis-dev libopus-dev libopusenc-dev libopusfile-dev zlib1g-dev
    jackd2 libjack-jackd2-dev
    xvfb xauth x11-apps imagemagick libxtst-dev xdotool
    chromium
    python3 python3-pytest python3-numpy
    util-linux  # setpriv: tests of file permissions run their programs as a plain user
    libebur128-dev
    libfftw3-dev libkissfft-dev
    libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-daemon dbus-bin
    clang-format python3-pyflakes  # the Style stage: C++ layout and Python lint
    nodejs npm
)

install_debian_packages() {
    local missing=()
    for p in "${DEBIAN_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    # Node.js may come from outside Debian; a working node and npm are enough.
    if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
        local filtered=()
        for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || filtered+=("$p"); done
        missing=("${filtered[@]}")
    fi
    if [ "${#missing[@]}" -eq 0 ]; then
        say "Debian packages: all present."
        return
    fi
    say "Debian packages: installing ${missing[*]}"
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
    $SUDO apt-get update -qq || fail "apt-get update failed; check the machine's package sources."
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        || fail "Installing the Debian packages failed: ${missing[*]}."
}

debian_mirror() {
    local uri=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || fail "Could not find the Debian mirror in this machine's apt configuration."
    printf '%s' "$uri"
}

fetch_juce() {
    if [ -f "$JUCE_DIR/.complete" ]; then
        say "JUCE $JUCE_VERSION: present in $JUCE_DIR."
        return
    fi
    say "JUCE $JUCE_VERSION: fetching the Debian packages."
    mkdir -p "$DEPS"
    local work
    work=$(mktemp -d "$DEPS/juce-download.XXXXXX")
    trap 'rm -rf "$work"' RETURN
    local apt_dir="$work/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources" "$work/debs" "$work/tree" "$work/aide"
    printf 'Types: deb\nURIs: %s\nSuites: sid\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$(debian_mirror)" > "$apt_dir/sources/sid.sources"
    local sid_opts=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$apt_dir/sources"
                    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                    -o APT::Sandbox::User=root)
    apt-get "${sid_opts[@]}" update -qq >/dev/null 2>&1 || fail "Could not read the package lists of Debian's sid suite."
    ( cd "$work/debs" && apt-get "${sid_opts[@]}" download -qq \
        "juce-modules-source=$JUCE_DEB_VERSION" "juce-modules-source-data=$JUCE_DEB_VERSION" >/dev/null 2>&1 ) \
        || fail "JUCE $JUCE_DEB_VERSION is no longer served by Debian's sid suite; pin a version it serves in scripts/setup.sh."
    # The JUCE 9 juceaide needs a newer C library than bookworm's; the 7.0.5 one does the same job here.
    if ! apt-cache policy juce-modules-source 2>/dev/null | grep -q "$JUCEAIDE_DEB_VERSION"; then
        $SUDO apt-get update -qq || true
    fi
    ( cd "$work/aide" && apt-get download -qq -o APT::Sandbox::User=root "juce-modules-source=$JUCEAIDE_DEB_VERSION" >/dev/null 2>&1 ) \
        || fail "juce-modules-source $JUCEAIDE_DEB_VERSION (for juceaide) is not served by the bookworm suite."

    for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/tree"; done
    mkdir -p "$work/aide/tree"
    dpkg-deb -x "$work"/aide/*.deb "$work/aide/tree"
    local libdir="$work/tree/usr/lib/x86_64-linux-gnu"
    [ -d "$libdir/cmake/JUCE-$JUCE_VERSION" ] || fail "The JUCE package did not hold the expected CMake files."
    cp "$work/aide/tree/usr/lib/x86_64-linux-gnu/juce/juceaide" "$libdir/juce/juceaide"
    cp "$work/aide/tree/usr/lib/x86_64-linux-gnu/juce/juce_lv2_helper" "$libdir/juce/juce_lv2_helper"

    # The packaged CMake files name /usr; point them at the extracted tree.
    local stage="$DEPS/juce-stage.$$"
    rm -rf "$stage"
    mv "$work/tree" "$stage"
    find "$stage/usr/lib/x86_64-linux-gnu/cmake/JUCE-$JUCE_VERSION" -name '*.cmake' -print0 \
        | xargs -0 sed -i -e "s#\"/usr/#\"$JUCE_DIR/usr/#g" -e "s#\"/usr\"#\"$JUCE_DIR/usr\"#g"
    touch "$stage/.complete"
    rm -rf "$JUCE_DIR"
    mv "$stage" "$JUCE_DIR"
    say "JUCE $JUCE_VERSION: extracted into $JUCE_DIR."
}

# JUCE's Linux web view reads the UTF-8 of its messages in two places as if every byte were a
# character: a page's message becomes Latin-1 text (an "é" arrives as "Ã©"), and the child process
# reads a command's JSON by its byte count as a count of characters, past the end of the buffer
# whenever the text holds non-ASCII. Both are mended here, in the extracted tree, once.
patch_juce_web_view() {
    local file="$JUCE_DIR/usr/share/juce/modules/juce_gui_extra/native/juce_WebBrowserComponent_linux.cpp"
    [ -f "$file" ] || fail "JUCE's Linux web view source is missing from $JUCE_DIR."
    python3 - "$file" <<'PATCH' || fail "JUCE's Linux web view source is not the one this set-up knows how to mend."
import sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
mends = [
    ('CommandReceiver::sendCommand (outChannel, "invokeCallback", var (s));',
     'CommandReceiver::sendCommand (outChannel, "invokeCallback", var (String::fromUTF8 (s)));'),
    ("JSON::fromString (String { CharPointer_UTF8 { buffer.getData() },\n"
     "                                                       lengthsBuffer.getJsonLength() });",
     "JSON::fromString (String::fromUTF8 (buffer.getData(), (int) lengthsBuffer.getJsonLength()));"),
]
changed = False
for before, after in mends:
    if after in text:
        continue
    if text.count(before) != 1:
        sys.exit(1)
    text = text.replace(before, after)
    changed = True
if changed:
    open(path, "w", encoding="utf-8").write(text)
    print("[setup] JUCE: mended the web view's reading of UTF-8 messages.")
PATCH
}

install_ui_packages() {
    local ui="$ROOT/ui"
    [ -f "$ui/package-lock.json" ] || { say "ui: no lock file yet, nothing to install."; return; }
    local stamp="$ui/node_modules/.kestrine-lock"
    if [ -f "$stamp" ] && cmp -s "$stamp" "$ui/package-lock.json"; then
        say "ui: npm packages present."
        return
    fi
    say "ui: npm ci"
    ( cd "$ui" && npm ci --no-audit --no-fund --loglevel=error ) || fail "npm ci in ui/ failed."
    cp "$ui/package-lock.json" "$stamp"
}

install_debian_packages
fetch_juce
patch_juce_web_view
install_ui_packages
say "Ready."
