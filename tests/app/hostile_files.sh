#!/usr/bin/env bash
# End to end under a virtual X display, with its own empty HOME, as a user meets hostile
# files:
# - a FIFO in place of the instrument's settings file "Quorvantelisk.xml": the app starts,
#   says why in its log and on screen, moves the FIFO aside untouched and saves new settings;
# - a library archive opened from the command line installs with the loading dialog's
#   progress on screen and its preset plays;
# - an archive too large for the disk holding the library folder (a small tmpfs) is
#   refused with the reason, leaves nothing behind, and the app stays up. Without the right
#   to mount a tmpfs that step is skipped, and the script says so.
# Screenshots go to the folder given as the second argument (default: a temporary one).
set -u
app="$1"
shots="${2:-}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1600x1000x24" bash "$0" "$app" "$shots"
fi

command -v xdotool >/dev/null || { echo "missing xdotool (scripts/setup.sh installs it)"; exit 1; }
command -v import >/dev/null || { echo "missing import (imagemagick)"; exit 1; }

home="$(mktemp -d)"
work="$(mktemp -d)"
[ -n "$shots" ] || shots="$work/shots"
mkdir -p "$shots"
pid=""
mounted=""
cleanup()
{
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
    rm -rf "$home" "$work"
}
trap cleanup EXIT
export HOME="$home"
unset XDG_CONFIG_HOME
export XDG_RUNTIME_DIR="$home/runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-session-bus"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
shots="$(cd "$shots" && pwd)"
cd "$home" || exit 1

settings="$HOME/.config/Quorvantelisk"
mkdir -p "$settings"

fail()
{
    echo "FAIL: $*"
    tail -n 30 "$settings"/QVLog_*.log 2>/dev/null
    exit 1
}

log_count()
{
    cat "$settings"/QVLog_*.log 2>/dev/null | grep -c -- "$1"
}

logged() { [ "$(log_count "$1")" -gt 0 ]; }

# Runs the check ($2 and on) every 0.1 s until it succeeds, for at most $1 seconds.
wait_for()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

start_app()
{
    "$app" "$@" &
    pid=$!
    window="$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quorvantelisk$' | head -n 1)"
    if [ -z "$window" ]; then
        # Where it stands, when it is still up and a debugger is at hand.
        kill -0 "$pid" 2>/dev/null && command -v gdb >/dev/null \
            && gdb -batch -p "$pid" -ex "thread apply all bt 12" 2>/dev/null | grep -E "^#|^Thread" | head -n 80
        fail "the app's window did not appear (is it up: $(kill -0 "$pid" 2>/dev/null && echo yes || echo no))"
    fi
}

quit_app()
{
    kill -INT "$pid"
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the app did not end after SIGINT"
    wait "$pid"
    local status=$?
    pid=""
    [ $status -eq 0 ] || fail "the app ended with status $status after SIGINT"
}

shot() { import -window root "$shots/$1.png"; }

# --- A FIFO as the settings file: the app starts and says why.
mkfifo "$settings/Quorvantelisk.xml"
start_app
wait_for 60 logged "is a pipe, device or socket, not a regular file, so it was not read" \
    || fail "the app did not say why it did not read the settings file"
sleep 1
shot 1-fifo-settings
[ -p "$settings/Quorvantelisk.xml.bak" ] || fail "the FIFO was not moved aside as it was"
quit_app
[ -f "$settings/Quorvantelisk.xml" ] || fail "no regular settings file was saved in the FIFO's place"

# From here on: detailed logging, no welcome or update check, and a library folder of our own.
library="$work/Libraries"
mkdir -p "$library"
write_settings()
{
    cat > "$settings/Quorvantelisk.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="dontQueryForUpdate" val="1"/>
  <VALUE name="sampleLibraryDirectory" val="$1"/>
  <VALUE name="storeServiceUrl" val="http://127.0.0.1:9/store"/>
  <VALUE name="storeWebsiteUrl" val="http://127.0.0.1:9"/>
  <VALUE name="updateCheckUrl" val="http://127.0.0.1:9/versions"/>
</PROPERTIES>
XML
}

# A library archive: one preset over many stored samples of noise, $2 MB in all.
make_archive()
{
    python3 - "$1" "$2" <<'PY'
import os, struct, sys, zipfile
path, megabytes = sys.argv[1], int(sys.argv[2])
rate, frames = 48000, 512 * 1024     # 1 MB of 16-bit mono a sample
def wav(data):
    return (b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16)
            + b'data' + struct.pack('<I', len(data)) + data)
zones = []
with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
    for i in range(megabytes):
        z.writestr('Noise.qvbundle/Samples/n%03d.wav' % i, wav(os.urandom(frames * 2)))
        zones.append('<sample path="Samples/n%03d.wav" loNote="%d" hiNote="%d" rootNote="60"/>' % (i, i % 128, i % 128))
    z.writestr('Noise.qvbundle/Noise.qvpreset',
               '<Quorvantelisk><groups><group>' + ''.join(zones) + '</group></groups></Quorvantelisk>')
PY
}

# --- An archive installs with the loading dialog's progress, and its preset loads.
write_settings "$library"
make_archive "$work/Noise.qvlibrary" 120
start_app "$work/Noise.qvlibrary"
taken=0
until logged "Initial sampling loading complete."; do
    kill -0 "$pid" 2>/dev/null || fail "the app ended during the installation"
    [ "$taken" -ge 600 ] && fail "the installation did not finish"
    [ $((taken % 5)) -eq 0 ] && shot "2-install-$(printf %03d "$taken")"
    taken=$((taken + 1))
    sleep 0.1
done
shot 3-installed
[ -n "$(find "$library" -name Noise.qvpreset)" ] || fail "the library was not installed into the library folder"
[ "$(find "$library" -name 'n*.wav' | wc -l)" -eq 120 ] || fail "not every sample was installed"
quit_app

# --- An archive larger than the disk holding the library folder.
small="$work/Small"
mkdir -p "$small"
if mount -t tmpfs -o size=8m tmpfs "$small" 2>/dev/null; then
    mounted="$small"
    write_settings "$small"
    rm -f "$settings"/QVLog_*.log
    make_archive "$work/Large.qvlibrary" 40
    start_app "$work/Large.qvlibrary"
    wait_for 120 logged "is full" || fail "the full disk was not named"
    sleep 1
    shot 4-full-disk
    kill -0 "$pid" 2>/dev/null || fail "the app ended after the refused installation"
    [ -z "$(ls -A "$small")" ] || fail "the refused installation left files behind: $(ls -A "$small")"
    quit_app
    umount "$small" && mounted=""
else
    echo "SKIPPED: the full-disk step needs the right to mount a tmpfs"
fi

echo "PASS (screenshots in $shots)"
exit 0
