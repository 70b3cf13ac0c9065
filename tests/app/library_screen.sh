#!/usr/bin/env bash
# End to end under a virtual 1920 x 1080 display, with its own empty HOME and a generated sine
# preset opened from the command line: BROWSE in the 812 x 375 player opens the library
# screen, the editor grows to 812 x 627 and shows the white library page. Screenshots go into
# the given folder.
set -u
app="$1"
shots="${2:-$(pwd)}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1920x1080x24" bash "$0" "$app" "$shots"
fi

source "$(dirname "$0")/player_environment.sh"
player_prepare "$shots"
player_write_sine_preset "$HOME/preset" 2


player_start_app "$HOME/preset/Sine.qvpreset"
eval "$(xdotool getwindowgeometry --shell "$window")"

# The window's frame: a title bar above the editor and thin borders around it.
border=$(((WIDTH - 812) / 2))
[ "$border" -ge 0 ] && [ "$border" -le 10 ] || player_fail "the player's window is $WIDTH wide, not 812 and a border"
frame=$((HEIGHT - 375))
editor_x=$((X + border))
editor_y=$((Y + frame - border))

# BROWSE: the header's second field, right of the 46-pixel logo.
xdotool mousemove $((editor_x + 120)) $((editor_y + 25)) click 1

grown()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ $((WIDTH - 2 * border)) -eq 812 ] && [ $((HEIGHT - frame)) -eq 627 ]
}
player_wait_for 60 grown || player_fail "the editor is $((WIDTH - 2 * border)) x $((HEIGHT - frame)) after BROWSE, not 812 x 627"
editor_x=$((X + border))
editor_y=$((Y + frame - border))

# White beside the title above the tabs, and on the store page below the tab bar, once the
# grown window has been drawn.
white_screen()
{
    "$import" -window root "$shots/library-screen.png"
    for point in "500 5" "760 30" "400 300" "150 450"; do
        set -- $point
        colour="$(player_pixel "$shots/library-screen.png" $((editor_x + $1)) $((editor_y + $2)))"
        spot="($1, $2)"
        [ "$colour" = "#FFFFFF" ] || return 1
    done
}
player_wait_for 60 white_screen || player_fail "the library screen is $colour at $spot, not white"

echo "BROWSE opens the white library screen at 812 x 627"
exit 0
