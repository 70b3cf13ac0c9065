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
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1920x1080x24" bash "$0" "$app" "$shots"
fi

source "$(dirname "$0")/player_environment.sh"
player_prepare "$shots" jackd
player_write_sine_preset "$HOME/preset" 20


# A white key of the on-screen keyboard (editor 60..802 x 265..365): low on the key, where
# no black key reaches.
key_x() { echo $((editor_x + 60 + 580)); }
key_y() { echo $((editor_y + 265 + 90)); }

# --- 1. No audio server: the app starts, says so, and the key goes down on screen.
player_start_app "$HOME/preset/Sine.qvpreset"
player_log_has "No audio output device is open" || player_fail "no log line tells that no audio device is open"

# The key's colour on a fresh screenshot $1.
key_colour()
{
    "$import" -window root "$shots/$1.png"
    player_pixel "$shots/$1.png" "$(key_x)" "$(key_y)"
}

key_painted() { up="$(key_colour player-key-up)"; [ -n "$up" ] && [ "$up" != "#000000" ]; }
key_changed() { down="$(key_colour player-key-down)"; [ -n "$down" ] && [ "$down" != "$up" ]; }

up=""
down=""
player_wait_for 60 key_painted || player_fail "the key was never drawn ($up)"
xdotool mousemove "$(key_x)" "$(key_y)" mousedown 1
player_wait_for 60 key_changed
xdotool mouseup 1
[ -n "$down" ] || player_fail "the key's pixels could not be read"
[ "$up" != "$down" ] || player_fail "the pressed key looks as it did before ($up)"
echo "the pressed key shows down: $up -> $down"
player_stop_app

# --- 2. A private JACK server on the dummy driver: the meter lights while the key is held.
player_start_jack "$settings" "$HOME/jackd.log" || player_fail "the JACK server did not start"

player_start_app "$HOME/preset/Sine.qvpreset"
player_log_has "No audio output device is open" && player_fail "the JACK device did not open"

"$import" -window root "$shots/player-meter-silent.png"
silent="$(player_white_in_meter "$shots/player-meter-silent.png")"
[ "$silent" -eq 0 ] || player_fail "the meter shows $silent opaque white pixels before any note"

meter_lit()
{
    "$import" -window root "$shots/player-meter-playing.png"
    lit="$(player_white_in_meter "$shots/player-meter-playing.png")"
    [ "$lit" -ge 16 ]
}

xdotool mousemove "$(key_x)" "$(key_y)" mousedown 1
lit=0
player_wait_for 60 meter_lit
xdotool mouseup 1
[ "$lit" -ge 16 ] || player_fail "the meter stayed dark while the key was held ($lit white pixels)"
echo "the meter lights while the key is held"
player_stop_app
exit 0
