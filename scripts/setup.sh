#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages that are missing
# (a prepared machine skips apt-get entirely) and configures ccache for this checkout.
set -euo pipefail

QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QV_JOBS="${QV_JOBS:-$(nproc)}"

QV_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache lld
    juce-modules-source libjack-dev libstk-dev libsqlite3-dev libcurl4-gnutls-dev libmd4c-dev
    libfreetype-dev libfontconfig-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libsecret-1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libfftw3-dev   # the transform benchmark's reference only; the program never links it
    xvfb xauth x11-utils xdotool imagemagick icewm fonts-dejavu-core fonts-inter fonts-vlgothic sqlite3 sox
    dbus gnome-keyring
    timgm6mb-soundfont
    chuck-data   # WAV files with real loop and root-note chunks, for the loop tools' tests
    openttd-openmsx   # real standard MIDI files for the sequence import's tests
    jackd1   # a private JACK server on the dummy driver for the player's end-to-end check
    python3   # the layer check (scripts/check_layers.py) and the app checks' helpers
)

qv_install_missing_packages()
{
    local missing=()
    local package
    for package in "${QV_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done

    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Cache hits across clones in other folders need paths relative to the source root.
qv_configure_ccache()
{
    export CCACHE_BASEDIR="$QV_ROOT"
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
}

# Real DX7 banks for the import tests, taken from the hexter package's data files without
# installing it (installing pulls in a JACK host). Fetched once into build/test-data; the
# tests themselves never touch the network and skip when the banks are absent.
qv_fetch_dx7_test_banks()
{
    local target="$QV_ROOT/build/test-data/dx7"
    [ -s "$target/dx7_roms.dx7" ] && [ -s "$target/tx7_roms.dx7" ] && return 0

    local work
    work="$(mktemp -d)"
    if (cd "$work" && apt-get download -qq hexter >/dev/null 2>&1 && dpkg-deb -x hexter_*.deb unpacked); then
        mkdir -p "$target"
        cp "$work"/unpacked/usr/share/hexter/dx7_roms.dx7 "$work"/unpacked/usr/share/hexter/tx7_roms.dx7 "$target"/
    else
        echo "Could not fetch the hexter package; the tests on real DX7 banks will be skipped."
    fi
    rm -rf "$work"
}

qv_install_missing_packages
qv_configure_ccache
qv_fetch_dx7_test_banks
