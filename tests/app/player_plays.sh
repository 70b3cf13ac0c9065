#!/usr/bin/env bash
# End to end under a virtual 1920 x 1080 display, with its own empty HOME and a generated sine
# preset opened from the command line:
#  1. without an audio server the app still starts, logs that no device is open, and a white
#     key pressed with the mouse shows down on a screenshot;
#  2. with a private JACK server on the dummy driver chosen in the saved audio set-up, the
#     meter's bars turn opaque white while the key is held.
# Screenshots go into the given folder.
set -u
app="$1"
shots="${2:-$(pwd)}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app" "$shots"
fi

convert=/usr/bin/convert
import=/usr/bin/import
for tool in xdotool sox jackd "$convert" "$import"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

home="$(mktemp -d)"
pid=""
jack_pid=""
stop_app()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -INT "$pid"
        for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
    fi
    pid=""
}
cleanup()
{
    stop_app
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2>/dev/null
        wait "$jack_pid" 2>/dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home"
unset XDG_CONFIG_HOME
mkdir -p "$shots"

settings="$HOME/.config/Quorvantelisk"
source "$(dirname "$0")/player_environment.sh"
player_write_settings "$settings"
player_write_sine_preset "$HOME/preset" 20

fail()
{
    echo "FAIL: $*"
    cat "$settings"/QVLog_*.log 2>/dev/null | tail -n 20
    exit 1
}

log_has()
{
    grep -q -- "$1" "$settings"/QVLog_*.log 2>/dev/null
}

# The colour of one pixel of a screenshot, as #RRGGBB.
pixel()
{
    "$convert" "$1" -crop "1x1+$2+$3" +repage txt:- | tail -n 1 | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1
}

# Starts the app on the sine preset and waits for the preset; sets editor_x and editor_y,
# the editor's top-left corner on the screen (it fills the window under the title bar).
start_app()
{
    rm -f "$settings"/QVLog_*.log
    "$app" "$HOME/preset/Sine.qvpreset" &
    pid=$!

    window="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quorvantelisk$' | head -n 1)"
    [ -n "$window" ] || fail "the app's window did not appear"

    for _ in $(seq 1 150); do
        log_has "Initial sampling loading complete." && break
        sleep 0.2
    done
    log_has "Initial sampling loading complete." || fail "the sine preset did not load"
    sleep 0.5

    eval "$(xdotool getwindowgeometry --shell "$window")"
    editor_x=$X
    editor_y=$((Y + HEIGHT - 375))
}

# A white key of the on-screen keyboard (editor 60..802 x 265..365): low on the key, where
# no black key reaches.
key_x() { echo $((editor_x + 60 + 580)); }
key_y() { echo $((editor_y + 265 + 90)); }

# --- 1. No audio server: the app starts, says so, and the key goes down on screen.
start_app
log_has "No audio output device is open" || fail "no log line tells that no audio device is open"

"$import" -window root "$shots/player-key-up.png"
up="$(pixel "$shots/player-key-up.png" "$(key_x)" "$(key_y)")"
xdotool mousemove "$(key_x)" "$(key_y)" mousedown 1
sleep 0.4
"$import" -window root "$shots/player-key-down.png"
down="$(pixel "$shots/player-key-down.png" "$(key_x)" "$(key_y)")"
xdotool mouseup 1
[ -n "$up" ] && [ -n "$down" ] || fail "the key's pixels could not be read"
[ "$up" != "$down" ] || fail "the pressed key looks as it did before ($up)"
echo "the pressed key shows down: $up -> $down"
stop_app

# --- 2. A private JACK server on the dummy driver: the meter lights while the key is held.
player_start_jack "$settings" "$HOME/jackd.log" || fail "the JACK server did not start"

start_app
log_has "No audio output device is open" && fail "the JACK device did not open"

# The meter (editor 615..629 x 0..49): its bars are half-transparent white while silent and
# opaque white from the bottom up while something sounds. The window's frame may shift the
# editor by a few pixels, so the pure-white pixels of a slightly larger area are counted
# (the neighbouring fields' texts are further away).
white_in_meter()
{
    "$convert" "$1" -crop "24x58+$((editor_x + 610))+$((editor_y - 4))" +repage txt:- | grep -c '#FFFFFF'
}

"$import" -window root "$shots/player-meter-silent.png"
silent="$(white_in_meter "$shots/player-meter-silent.png")"
[ "$silent" -eq 0 ] || fail "the meter shows $silent opaque white pixels before any note"

xdotool mousemove "$(key_x)" "$(key_y)" mousedown 1
lit=0
for _ in $(seq 1 20); do
    sleep 0.2
    "$import" -window root "$shots/player-meter-playing.png"
    lit="$(white_in_meter "$shots/player-meter-playing.png")"
    [ "$lit" -ge 16 ] && break
done
xdotool mouseup 1
[ "$lit" -ge 16 ] || fail "the meter stayed dark while the key was held ($lit white pixels)"
echo "the meter lights while the key is held"
stop_app
exit 0
