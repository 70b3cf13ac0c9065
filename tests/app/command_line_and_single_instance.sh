#!/usr/bin/env bash
# End to end under a virtual X display, with its own empty HOME and detailed logging:
# - only the first existing loadable file on the command line is opened (quotes stripped,
#   extension case ignored, relative to the working folder); an .sfz there opens nothing;
# - a second start ends by itself, writes nothing and leaves one window;
# - SIGINT and SIGTERM quit as the close button does: the stand-alone settings keep the
#   window position, the audio set-up and the plug-in state, which the next start empties;
# - with no sound card the app starts without a device and says so once in the log;
# - with no X display the app says why on standard error and exits with status 1;
# - on a 1366 x 768 screen a 1600 x 800 preset opens at 1296 x 648.
set -u
app="$1"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1600x1000x24" bash "$0" "$app"
fi

command -v xdotool >/dev/null || { echo "missing xdotool (scripts/setup.sh installs it)"; exit 1; }

home="$(mktemp -d)"
work="$(mktemp -d)"
pids=()
cleanup()
{
    for p in "${pids[@]}"; do
        kill -KILL "$p" 2>/dev/null
    done
    rm -rf "$home" "$work"
}
trap cleanup EXIT
export HOME="$home"
unset XDG_CONFIG_HOME
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

settings="$HOME/.config/Quorvantelisk"
standalone="$settings/QuorvanteliskStandalone.xml"
mkdir -p "$settings"
cat > "$settings/Quorvantelisk.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="dontQueryForUpdate" val="1"/>
</PROPERTIES>
XML

# A one-zone preset per file, each with a sample of its own name.
write_preset()
{
    local preset="$1" sample="$2" size="${3:-}"
    mkdir -p "$(dirname "$preset")"
    python3 - "$(dirname "$preset")/$sample" <<'PY'
import struct, sys, math
rate, frames = 44100, 4410
data = b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * 440 * i / rate))) for i in range(frames))
with open(sys.argv[1], 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16)
            + b'data' + struct.pack('<I', len(data)) + data)
PY
    cat > "$preset" <<XML
<Quorvantelisk><ui $size/><groups><group><sample path="$sample" loNote="0" hiNote="127" rootNote="60"/></group></groups></Quorvantelisk>
XML
}

cd "$work"
echo "not a preset" > readme.txt
write_preset "$work/b.qvpreset" "b-sample.wav"
write_preset "$work/Sub Dir/A.QVPRESET" "a-sample.wav"
touch x.sfz

fail()
{
    echo "FAIL: $*"
    tail -n 20 "$settings"/QVLog_*.log 2>/dev/null
    exit 1
}

log_count()
{
    cat "$settings"/QVLog_*.log 2>/dev/null | grep -c -- "$1"
}

# Runs the check ($2 and on, a command) every 0.1 s until it succeeds, for at most $1
# seconds: a loaded machine may take a while to show what a step did.
wait_for()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

logged() { [ "$(log_count "$1")" -gt 0 ]; }

wait_for_log()
{
    wait_for 60 logged "$1"
}

wait_for_window()
{
    timeout 180 xdotool search --sync --onlyvisible --pid "$1" --name '^Quorvantelisk$' | head -n 1
}

# Quits the app with a signal and waits for it to end; fails unless it ends with status 0.
quit_app()
{
    local pid="$1" signal="$2"
    kill "-$signal" "$pid"
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the app did not end after SIG$signal"
    wait "$pid"
    local status=$?
    [ $status -eq 0 ] || fail "the app ended with status $status after SIG$signal"
}

value_of()
{
    python3 - "$standalone" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
for v in ET.parse(sys.argv[1]).getroot().iter('VALUE'):
    if v.get('name') == sys.argv[2]:
        print(v.get('val')); break
else:
    print('<absent>')
PY
}

# JUCE's machine-wide lock file, owned by someone else, must not matter.
juce_lock=/var/tmp/juceAppLock_Quorvantelisk
made_juce_lock=""
if [ "$(id -u)" -eq 0 ] && [ ! -e "$juce_lock" ]; then
    touch "$juce_lock" && chown nobody "$juce_lock" && chmod 600 "$juce_lock" && made_juce_lock=1
fi

# --- The command line opens the first loadable file that exists: A, and nothing else.
"$app" readme.txt missing.qvpreset "'Sub Dir/A.QVPRESET'" b.qvpreset &
first=$!
pids+=("$first")
window="$(wait_for_window "$first")"
[ -n "$window" ] || fail "the app's window did not appear"
wait_for_log "Initial sampling loading complete." || fail "A did not load"

# The window's own border and title bar round the 812 x 375 editor (once it has taken the
# preset's size).
framed_editor()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    extra_width=$((WIDTH - 812))
    extra_height=$((HEIGHT - 375))
    [ $extra_width -ge 0 ] && [ $extra_width -lt 40 ] && [ $extra_height -ge 0 ] && [ $extra_height -lt 80 ]
}
wait_for 60 framed_editor || fail "the window is ${WIDTH} x ${HEIGHT}, not an 812 x 375 editor in a frame"
[ "$(log_count "Beginning sample load process.")" -eq 1 ] || fail "expected one load, got $(log_count "Beginning sample load process.")"
[ "$(log_count "Sample loaded: .*a-sample.wav")" -ge 1 ] || fail "A's sample did not load"
[ "$(log_count "Sample loaded: .*b-sample.wav")" -eq 0 ] || fail "b's sample loaded too"
[ "$(log_count "No audio output device is open. Choose one in Options > Audio/MIDI Settings.")" -eq 1 ] \
    || fail "the missing audio device was not reported once"

# --- A second start ends by itself, quietly, writing nothing (one that stayed would be
# stopped by the time-out, 124). It shares the user's runtime folder (and so the lock) but
# gets a home of its own, so that anything it wrote would show there.
second_home="$(mktemp -d)"
HOME="$second_home" timeout 60 "$app" b.qvpreset
status=$?
[ $status -eq 0 ] || fail "a second start ended with status $status"
windows="$(xdotool search --name '^Quorvantelisk$' | wc -l)"
[ "$windows" -eq 1 ] || fail "$windows windows named Quorvantelisk, expected one"
[ -z "$(ls -A "$second_home")" ] || fail "the second start wrote $(cd "$second_home" && find .)"
rm -rf "$second_home"
[ "$(log_count "Beginning sample load process.")" -eq 1 ] || fail "the second start's file was opened"

# --- SIGINT keeps what the close button keeps.
quit_app "$first" INT
for key in windowX windowY audioSetup shouldMuteInput; do
    [ "$(value_of $key)" != "<absent>" ] || fail "$key was not stored"
done
state="$(value_of filterState)"
[ "$state" != "<absent>" ] && [ -n "$state" ] || fail "the plug-in state was not stored"
[ ! -e "$HOME/.config/Quorvantelisk.settings" ] || fail "JUCE's own settings file was written"
[ "$(stat -c %a "$settings")" = "700" ] || fail "the settings folder is not private"

# --- The next start empties the stored state first; SIGTERM quits the same way.
rm -f "$settings"/QVLog_*.log
"$app" x.sfz &
second=$!
pids+=("$second")
[ -n "$(wait_for_window "$second")" ] || fail "the app's window did not appear again"
state_emptied() { [ "$(value_of filterState)" = "" ]; }
wait_for 60 state_emptied || fail "the stored plug-in state was not emptied at start"
# Time for a load that should not come.
sleep 2
[ "$(log_count "Beginning sample load process.")" -eq 0 ] || fail "an .sfz on the command line was opened"
quit_app "$second" TERM
state="$(value_of filterState)"
[ -n "$state" ] && [ "$state" != "<absent>" ] || fail "SIGTERM did not store the plug-in state"

[ -n "$made_juce_lock" ] && rm -f "$juce_lock"

# --- No display: one line on standard error, status 1.
env -u DISPLAY "$app" 2> "$work/stderr.txt"
status=$?
[ $status -eq 1 ] || fail "without a display the app ended with status $status"
grep -q "display" "$work/stderr.txt" || fail "without a display nothing was said on standard error"

# --- A 1600 x 800 preset on a 1366 x 768 screen.
write_preset "$work/Big.qvpreset" "big.wav" 'width="1600" height="800"'
geometry="$(bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1366x768x24" bash -c '
    "$1" Big.qvpreset &
    pid=$!
    window="$(timeout 180 xdotool search --sync --onlyvisible --pid "$pid" --name "^Quorvantelisk\$" | head -n 1)"
    for _ in $(seq 1 300); do
        eval "$(xdotool getwindowgeometry --shell "$window")"
        [ "$WIDTH" -gt 1000 ] && break
        sleep 0.1
    done
    # Read once it holds still.
    previous=""
    for _ in $(seq 1 100); do
        sleep 0.3
        geometry="$(xdotool getwindowgeometry --shell "$window")"
        [ "$geometry" = "$previous" ] && break
        previous="$geometry"
    done
    eval "$geometry"
    echo "$WIDTH $HEIGHT"
    kill -INT "$pid"; wait "$pid"' _ "$app")"
read -r width height <<< "$geometry"
[ $((width - extra_width)) = 1296 ] && [ $((height - extra_height)) = 648 ] \
    || fail "the big preset's window is $geometry, expected a 1296 x 648 editor in it"

echo "command line, single instance, quit signals, missing device and display, and sizing behave"
exit 0
