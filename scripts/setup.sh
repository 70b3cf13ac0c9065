#!/usr/bin/env bash
# Shared by run.sh and test.sh (sourced, not run): the Debian packages each needs, installed
# only where missing, and the compiler cache's settings for this checkout.
#
# Nothing the user has is removed or replaced: a package is installed only when it is not
# there, and an installation that apt would buy by removing anything is refused. Where any
# JACK is installed (jackd1, jackd2 or PipeWire's JACK), it is used as it is.
set -euo pipefail

QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QV_JOBS="${QV_JOBS:-$(nproc)}"

# Building and running the app (run.sh). The JACK headers come from whichever JACK is there
# (qv_jack_packages).
QV_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache lld
    juce-modules-source libstk-dev libsqlite3-dev libcurl4-gnutls-dev libmd4c-dev
    libfreetype-dev libfontconfig-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libsecret-1-dev
    fonts-inter fonts-vlgothic   # compiled into the program
)

# What the tests, the benchmarks and the app checks need on top (test.sh).
QV_TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    libfftw3-dev   # the transform benchmark's reference only; the program never links it
    xvfb xauth x11-utils xdotool imagemagick icewm fonts-dejavu-core sqlite3 sox
    libxtst-dev   # the key tests press keys on the X server's keyboard
    dbus gnome-keyring
    timgm6mb-soundfont
    chuck-data   # WAV files with real loop and root-note chunks, for the loop tools' tests
    openttd-openmsx   # real standard MIDI files for the sequence import's tests
    python3   # the layer check (scripts/check_layers.py) and the app checks' helpers
)

qv_installed()
{
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The JACK packages to add, on stdout: with "dev", a development package where none is; with
# "server", also a server where none is (the player's app checks start a private one). The
# two JACK implementations exclude each other, so a missing part is taken from the one
# installed, and Debian's default (jackd2) only where there is none.
qv_jack_packages()
{
    local jackd1=0
    { qv_installed jackd1 || qv_installed libjack0; } && jackd1=1

    if ! qv_installed libjack-jackd2-dev && ! qv_installed libjack-dev; then
        if [ $jackd1 = 1 ]; then echo libjack-dev; else echo libjack-jackd2-dev; fi
    fi

    if [ "$1" = server ] && ! qv_installed jackd1 && ! qv_installed jackd2 && ! qv_installed pipewire-jack; then
        if [ $jackd1 = 1 ]; then echo jackd1; else echo jackd2; fi
    fi
}

# Installs those of the given packages that are missing; refuses when apt would remove
# any installed package to do it.
qv_install_missing_packages()
{
    local missing=() package
    for package in "$@"; do
        qv_installed "$package" || missing+=("$package")
    done

    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq

    local removals
    removals="$(DEBIAN_FRONTEND=noninteractive apt-get -s install --no-install-recommends "${missing[@]}" | awk '/^Remv /{ print $2 }')"
    if [ -n "$removals" ]; then
        echo "Not installing: apt would remove installed packages for it ($(echo $removals))." >&2
        echo "Install these yourself in a way that keeps what you need: ${missing[*]}" >&2
        return 1
    fi

    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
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

qv_configure_ccache
