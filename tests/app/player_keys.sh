#!/usr/bin/env bash
# The player's keys end to end under a virtual 1920 x 1080 display, with its own empty HOME,
# a generated sine preset opened from the command line and a JACK server on the dummy driver:
#  - plain S plays its note (the meter lights), F11 shows the preset's XML at the editor's
#    size less 40, F12 twice goes to the preset editor and back, Ctrl+S asks for a file name,
#    Ctrl+comma opens the audio settings;
#  - with computer-keyboard playing off, A, Z and X play nothing while F5 still reloads.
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
player_start_jack "$settings" "$HOME/jackd.log" || player_fail "the JACK server did not start"


# Whether a #RRGGBB colour is near white.
is_light()
{
    local r=$((16#${1:1:2})) g=$((16#${1:3:2})) b=$((16#${1:5:2}))
    [ "$r" -ge 224 ] && [ "$g" -ge 224 ] && [ "$b" -ge 224 ]
}

log_count()
{
    cat "$settings"/QVLog_*.log 2>/dev/null | grep -c -- "$1"
}

# A click on the empty middle of the player makes its window take the keys, as a window
# manager would when the user clicks it.
activate()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 400)) $((Y + HEIGHT - 375 + 150)) click 1
    player_wait_still 20
}

start_app()
{
    player_start_app "$HOME/preset/Sine.qvpreset"
    activate
}

editor_size()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "${WIDTH}x${HEIGHT}"
}


# Presses the key $1 until the meter lights, for at most $2 seconds, and tells whether it
# lit. A note that should sound is given long on a loaded machine (a press that came before
# the window took the keys is repeated); one that should not, a few seconds.
plays()
{
    local key="$1" deadline=$((SECONDS + $2)) status=1
    meter_lit()
    {
        "$import" -window root "$shots/player-keys-$key.png"
        [ "$(player_white_in_meter "$shots/player-keys-$key.png")" -ge 16 ]
    }
    meter_dark()
    {
        "$import" -window root "$shots/player-keys-$key.png"
        [ "$(player_white_in_meter "$shots/player-keys-$key.png")" -eq 0 ]
    }

    while [ "$status" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ]; do
        xdotool keydown "$key"
        player_wait_for 1 meter_lit && status=0
        xdotool keyup "$key"
    done

    # The note dies away before the next step.
    player_wait_for 60 meter_dark
    return $status
}

# A window with that name appears (a search that meets a window going away fails, and is
# made again).
window_named()
{
    shown_named() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
    player_wait_for 30 shown_named "$1"
}

# The XML viewer on a fresh screenshot: a point 30 pixels in is white, one 10 pixels in on
# the left or the right is not. Sets viewer_problem when it is not so.
viewer_shown()
{
    "$import" -window root "$shots/player-keys-xml.png"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local top=$((Y + HEIGHT - 375)) point colour
    for point in "30 40 white" "$((812 - 30)) 40 white" "10 40 other" "$((812 - 10)) 40 other"; do
        set -- $point
        colour="$(player_pixel "$shots/player-keys-xml.png" $((X + $1)) $((top + $2)))"
        if [ "$3" = white ]; then
            is_light "$colour" || { viewer_problem="F11 showed no viewer at ($1, $2): $colour"; return 1; }
        else
            is_light "$colour" && { viewer_problem="F11's viewer reaches ($1, $2)"; return 1; }
        fi
    done
    return 0
}

viewer_gone()
{
    "$import" -window root "$shots/player-keys-xml-closed.png"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ! is_light "$(player_pixel "$shots/player-keys-xml-closed.png" $((X + 30)) $((Y + HEIGHT - 375 + 40)))"
}

size_is() { [ "$(editor_size)" = "$1" ]; }
size_is_not() { [ "$(editor_size)" != "$1" ]; }

# --- Computer-keyboard playing on (the default).
start_app
plays s 20 || player_fail "plain S did not play its note"
echo "plain S plays its note"

# The viewer is a white panel over the editor less 20 pixels on each side: a point 30 pixels
# in is white, one 10 pixels in on the left or the right is not.
xdotool key F11
viewer_problem=""
player_wait_for 60 viewer_shown || player_fail "$viewer_problem"
echo "F11 shows the XML viewer at the editor's size less 40"
# A click outside the viewer (in its margin) closes it.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 5)) $((Y + HEIGHT - 375 + 200)) click 1
player_wait_for 60 viewer_gone || player_fail "a click outside the viewer did not close it"

player_size="$(editor_size)"
activate
xdotool key F12
player_wait_for 60 size_is_not "$player_size" || player_fail "F12 did not open the preset editor ($player_size)"
player_wait_still 20
xdotool key F12
player_wait_for 60 size_is "$player_size" || player_fail "the second F12 did not return to the player ($(editor_size))"
echo "F12 twice returns to the player at $player_size"

activate
xdotool key ctrl+s
window_named '^Choose a preset file name...$' || player_fail "Ctrl+S did not ask for a file name"
echo "Ctrl+S asks for a file name"
chooser="$(xdotool search --onlyvisible --name '^Choose a preset file name...$' | head -n 1)"
chooser_gone() { ! xwininfo -id "$chooser" 2>/dev/null | grep -q "IsViewable"; }
# A chooser that has just appeared may not take keys yet: Escape again until it goes.
for _ in $(seq 1 15); do
    xdotool windowfocus --sync "$chooser" key Escape 2>/dev/null
    player_wait_for 2 chooser_gone && break
done
chooser_gone || player_fail "Escape did not close the file chooser"

activate
xdotool key ctrl+comma
window_named 'Audio/MIDI Settings' || player_fail "Ctrl+comma did not open the audio settings"
echo "Ctrl+comma opens the audio settings"
player_stop_app

# --- Computer-keyboard playing off: notes stay silent, F5 still reloads.
sed -i 's|</PROPERTIES>|  <VALUE name="onscreenKeyboardShouldRespondToComputerKeyboard" val="0"/>\n</PROPERTIES>|' "$settings/Quorvantelisk.xml"
start_app
for key in a z x; do
    plays "$key" 2 && player_fail "$key played a note with computer-keyboard playing off"
done
echo "A, Z and X play nothing with computer-keyboard playing off"

loads="$(log_count "Beginning sample load process.")"
xdotool key F5
reloaded() { [ "$(log_count "Beginning sample load process.")" -gt "$loads" ]; }
player_wait_for 30 reloaded || player_fail "F5 did not reload the preset"
echo "F5 still reloads"
player_stop_app
exit 0
