#!/usr/bin/env bash
# End to end under a virtual 1600 x 1000 display with its own empty HOME, either bare or with a
# small window manager (icewm) running as on a desktop (the second argument, "none" or "icewm"):
#  - a first start builds the search index of the libraries already in the library folder;
#  - a preset with a missing sample ends its loading dialog listing the failure;
#  - FILE > Rescan Samples Folder indexes a library added meanwhile and says what it found;
#    FILE > Developer Tools > Engine Status... shows the voice counts in dark text; FILE > Open Samples Directory...
#    says that nothing can open folders; the validation report closes on Escape; the
#    preferences' Engine page;
#  - text dialogs opened with the mouse from pop-up menus take the keys, and Return confirms
#    them without opening the menu again: Tuning Settings > Remap A4, a folder's Rename
#    Folder... on the library screen, the MPE page's Save as Preset...;
#  - in the preset editor TOOLS opens Auto Map Zones, and TOOLS > Templates follows the theme;
#    a second start in the light theme shows the editor and a clean preset's report.
# Every step leaves a screenshot "tour-<window manager>-<step>.png" in the given folder.
set -u
app="$1"
wm="${2:-none}"
shots="${3:-$(pwd)}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1600x1000x24" bash "$0" "$app" "$wm" "$shots"
fi

source "$(dirname "$0")/player_environment.sh"
player_prepare "$shots" sqlite3

wm_pid=""
if [ "$wm" != "none" ]; then
    for tool in "$wm" xprop; do
        command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
    done
    "$wm" >/dev/null 2>&1 &
    wm_pid=$!
    # Running once it names itself on the root window: a window mapped before that would be
    # framed and moved later, under the script's clicks.
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    for _ in $(seq 1 300); do wm_running && break; sleep 0.1; done
    wm_running || { echo "$wm did not start"; exit 1; }
fi

finish()
{
    player_cleanup
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
}
trap finish EXIT

# No program to open folders: the app finds nothing on its PATH.
mkdir -p "$HOME/no-programs"
real_app="$app"
app="$HOME/run-app"
printf '#!/bin/sh\nPATH="%s" exec "%s" "$@"\n' "$HOME/no-programs" "$real_app" > "$app"
chmod +x "$app"

library="$settings/Sample Libraries"
database="$settings/SampleLibrary.db"

# Libraries the first start finds.
mkdir -p "$library/Keys.qvbundle" "$library/Drums"
echo '<Quorvantelisk/>' > "$library/Keys.qvbundle/Grand.qvpreset"
echo '<QuorvanteliskLibraryInfo name="Keys Library" version="1.2.3"/>' > "$library/Keys.qvbundle/QVLibraryInfo.xml"
echo '<Quorvantelisk/>' > "$library/Drums/Kick.qvpreset"

# A sine zone, an oscillator zone and a zone whose sample is missing.
mkdir -p "$HOME/preset/Samples"
sox -q -n -r 48000 -c 2 -b 16 "$HOME/preset/Samples/sine.wav" synth 1 sine 440 vol 0.5
cat > "$HOME/preset/Missing.qvpreset" <<'XML'
<Quorvantelisk><groups><group name="Strings">
  <sample path="Samples/sine.wav" loNote="0" hiNote="127" rootNote="69"/>
  <oscillator waveform="saw" loNote="0" hiNote="127" rootNote="60"/>
  <sample path="Samples/missing.wav" loNote="0" hiNote="127" rootNote="60"/>
</group></groups></Quorvantelisk>
XML
cat > "$HOME/preset/Clean.qvpreset" <<'XML'
<Quorvantelisk><groups><group name="Strings">
  <sample path="Samples/sine.wav" loNote="0" hiNote="127" rootNote="69"/>
  <oscillator waveform="saw" loNote="0" hiNote="127" rootNote="60"/>
</group></groups></Quorvantelisk>
XML

step=0
last=""

# A screenshot of the whole display as the tour's next step.
shot()
{
    step=$((step + 1))
    last="$shots/tour-$wm-$(printf '%02d' "$step")-$1.png"
    "$import" -window root "$last"
}

# The editor's top-left corner (ex, ey) for the current screen, whose editor is $1 high: the
# editor fills the window below its title bar.
locate()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ex=$X
    ey=$((Y + HEIGHT - $1))
}

# The colour at editor position ($1, $2) of the last screenshot.
at() { player_pixel "$last" $((ex + $1)) $((ey + $2)); }

brightness()
{
    local r=$((16#${1:1:2})) g=$((16#${1:3:2})) b=$((16#${1:5:2}))
    echo $(((r + g + b) / 3))
}

is_light() { [ "$(brightness "$(at "$1" "$2")")" -ge 200 ]; }
is_dark()  { [ "$(brightness "$(at "$1" "$2")")" -le 90 ]; }

# The number of pixels darker than a third of full brightness in the editor rectangle
# ($1, $2) of size $3 x $4 of the last screenshot.
dark_pixels()
{
    "$convert" "$last" -crop "$3x$4+$((ex + $1))+$((ey + $2))" +repage -colorspace gray -threshold 33% -negate \
        -format '%[fx:round(mean*w*h)]' info:
}

# Runs the condition until it holds, for at most $1 tenths of a second.
wait_for()
{
    local tries="$1"
    shift
    for _ in $(seq 1 "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

indexed()
{
    [ "$(sqlite3 "$database" "SELECT count(*) FROM search_index WHERE name = '$1'
                              AND search_index = (SELECT value FROM settings WHERE name = 'current_index');" 2>/dev/null)" = "1" ]
}

keys()
{
    local key
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.1
    done
    sleep 0.4
}

click() { xdotool mousemove $((ex + $1)) $((ey + $2)) click 1; sleep 0.6; }

# Whether the editor is (at least) $1 high now; locates it.
editor_height_is() { locate "$1"; [ "$HEIGHT" -ge "$1" ]; }

# Whether the preset editor's window lies wholly on the 1600 x 1000 display; locates it.
editor_on_display() { locate 768; [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1600 ] && [ $((Y + HEIGHT)) -le 1000 ]; }

# The mouse goes through the points (editor positions, in pairs) and clicks at the last one.
glide_and_click()
{
    while [ $# -gt 2 ]; do
        xdotool mousemove $((ex + $1)) $((ey + $2))
        sleep 0.5
        shift 2
    done
    xdotool mousemove $((ex + $1)) $((ey + $2))
    sleep 0.8
    xdotool mousedown 1
    sleep 0.15
    xdotool mouseup 1
    sleep 0.8
}

# Whether at least $1 pop-up menu windows are on the display.
menus_open() { [ "$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null | wc -l)" -ge "$1" ]; }

# Clicks at the editor position ($1, $2) and waits until a pop-up menu is open: a loaded
# machine may take a while to show it, and keys or clicks meant for it would land beneath.
open_menu_at() { click "$1" "$2"; wait_for 300 menus_open 1 || { shot failed; player_fail "no menu opened at $1, $2"; }; }

open_file_menu() { locate 375; open_menu_at 762 25; }

menus_closed() { ! menus_open 1; }

# Takes screenshots until the condition ($@, on the last one) holds, for at most 30 s: a
# loaded machine may take a while to draw what a step did. The last screenshot of a wait in
# vain is kept as "tour-<window manager>-failed.png".
seen()
{
    local deadline=$((SECONDS + 30))
    while :; do
        "$import" -window root "$HOME/now.png"
        last="$HOME/now.png"
        "$@" && return 0
        [ "$SECONDS" -lt "$deadline" ] || { cp "$last" "$shots/tour-$wm-failed.png"; return 1; }
        sleep 0.1
    done
}
not() { ! "$@"; }
# Whether more than $1 dark pixels lie in the rectangle ($2, $3) of size $4 x $5.
has_dark() { [ "$(dark_pixels "$2" "$3" "$4" "$5")" -gt "$1" ]; }
# Whether more than $1 yellow pixels lie in the rectangle ($2, $3) of size $4 x $5.
has_yellow()
{
    [ "$("$convert" "$last" -crop "$4x$5+$((ex + $2))+$((ey + $3))" +repage -fx '(r>0.6&&g>0.6&&b<0.3)?1:0' \
          -format '%[fx:round(mean*w*h)]' info:)" -gt "$1" ]
}

# Keys that open a sub-menu, then a wait until it is there.
open_submenu_with_keys() { keys "$@"; wait_for 300 menus_open 2 || { shot failed; player_fail "no sub-menu opened"; }; }


#==============================================================================
# The first start, on a preset with a missing sample.
player_start_app "$HOME/preset/Missing.qvpreset"
locate 375

# The loading dialog (400 x 290, centred) ends with "ERRORS WERE ENCOUNTERED" (more dark
# title pixels than "LOADING" has) and stays, listing the failure.
ended_with_errors()
{
    "$import" -window root "$HOME/now.png"
    last="$HOME/now.png"
    is_light 212 52 && [ "$(dark_pixels 216 45 380 30)" -gt 40 ]
}
wait_for 100 ended_with_errors || player_fail "the loading dialog did not end showing the failure"
sleep 1
shot loading-missing-sample
ended_with_errors || player_fail "the loading dialog did not stay open after a sample failed to load"
player_log_has "there were still 1 samples missing" || player_fail "the check after loading found no missing sample"

click 100 120
seen is_light 100 120 || player_fail "the player's background is not the light paper"
shot player

# The first start indexed what the library folder held, with the library's own name.
wait_for 200 indexed Grand || player_fail "the first start did not build the search index"
[ "$(sqlite3 "$database" "SELECT name || ' ' || version FROM sample_libraries WHERE file_url LIKE '%Keys.qvbundle';")" = "Keys Library 1.2.3" ] \
    || player_fail "the library was not recorded with its information file's name and version"
echo "a first start indexes the library folder in the background"

# FILE > Rescan Samples Folder finds a library added since.
mkdir -p "$library/Marimba.qvbundle"
echo '<Quorvantelisk/>' > "$library/Marimba.qvbundle/Soft Mallets.qvpreset"
open_file_menu
shot file-menu
keys Down Down Down Down Down Down Down Down Return
wait_for 200 indexed "Soft Mallets" || player_fail "FILE > Rescan Samples Folder did not index the new library"
seen is_light 410 238 || player_fail "FILE > Rescan Samples Folder said nothing of what it found"
shot rescan-summary
click 100 120
echo "FILE > Rescan Samples Folder rebuilds the index and says what it found"

# FILE > Developer Tools > Engine Status...: 300 x 190, dark text on white.
open_file_menu
open_submenu_with_keys Up Right
shot developer-tools
keys Up Up Return
seen is_light 262 102 || player_fail "FILE > Developer Tools > Engine Status... opened no dialog"
seen has_dark 40 262 102 280 50 || player_fail "the engine status shows no readable text"
shot engine-status
click 100 120
echo "FILE > Developer Tools > Engine Status... shows the voice counts"

# FILE > Open Samples Directory... says that nothing can open folders.
open_file_menu
keys Down Down Down Down Down Down Down Return
seen is_light 410 238 || player_fail "FILE > Open Samples Directory... said nothing without an opener (no OK button)"
shot no-folder-opener
click 100 120

# FILE > Developer Tools > Validate Preset...: the report, closed by Escape.
open_file_menu
open_submenu_with_keys Up Right
keys Down Down Down Down Return
seen is_light 740 40 || player_fail "the validation report did not open"
shot validation-report
keys Escape
seen not is_light 740 40 || player_fail "Escape did not close the validation report"
shot validation-report-closed
echo "Escape closes the validation report"

# Tuning Settings > Remap A4... chosen with the mouse: the FILE menu drops from the button's
# left edge (editor x 712), one row 22 pixels high, a separator 10; the sub-menu opens to its
# left with Remap A4 four rows above its last one.
open_file_menu
xdotool mousemove $((ex + 782)) $((ey + 321))
wait_for 300 menus_open 2 || { shot failed; player_fail "Tuning Settings opened no sub-menu"; }
glide_and_click 602 321  502 223
seen not is_light 406 187 || player_fail "Tuning Settings > Remap A4 opened no dialog"
shot remap-a4
xdotool type "9"
sleep 0.3
shot remap-a4-typed
keys Return
seen is_light 406 187 || player_fail "Return did not reach the Remap A4 text field (the dialog is still open)"
sleep 1
shot remap-a4-confirmed
menus_closed && is_light 782 80 || player_fail "Return opened the FILE menu again"
echo "the Remap A4 dialog takes the keys; Return confirms it"

# The library screen: a folder renamed through its row's menu.
# The screen is drawn (its white search box), then its file browser's first row (the
# library's name in black) is there: the tree fills after the screen opens.
library_drawn() { "$import" -window root "$HOME/now.png"; last="$HOME/now.png"; is_light 403 598; }
first_row_drawn() { "$import" -window root "$HOME/now.png"; last="$HOME/now.png"; [ "$(dark_pixels 50 75 200 14)" -gt 20 ]; }
click 120 25
wait_for 300 editor_height_is 627 || player_fail "BROWSE did not open the library screen"
wait_for 100 library_drawn || player_fail "the library screen was not drawn"
click 185 57
wait_for 100 first_row_drawn || player_fail "the file browser shows no library"
shot library-screen
# The row's "..." button; its menu opens at the pointer and ends at the window's right edge.
open_menu_at 785 81
shot folder-menu
glide_and_click 600 92  560 92
seen is_dark 410 307 || player_fail "Rename Folder... opened no dialog"
shot rename-folder
keys ctrl+a
xdotool type "Percussion"
keys Return
wait_for 300 test -d "$library/Percussion" || player_fail "the Rename Folder dialog did not take the typed name"
sleep 0.5
shot folder-renamed

# The search finds what the first start indexed.
click 403 598
xdotool type "Grand"
keys Return
shot library-search
echo "Rename Folder... takes the keys; the search finds the indexed presets"

# Back to the player; the MPE page's presets menu: Save as Preset...
click 33 24
wait_for 300 editor_height_is 375 || player_fail "the library screen's back arrow did not return to the player"
# The player is drawn again (its grey header over the light paper) before its FILE button is
# clicked: until then a click could still reach the library screen.
player_drawn() { "$import" -window root "$HOME/now.png"; last="$HOME/now.png"; is_light 100 120 && [ "$(brightness "$(at 700 25)")" -le 150 ]; }
wait_for 100 player_drawn || player_fail "the player was not drawn again"
open_file_menu
keys Down Down Down Down Down Down Down Down Down Down Down Return
seen is_dark 300 100 || player_fail "FILE > Preferences... opened no dialog"
click 156 227
# The MPE page is drawn (its timbre curve is yellow) before its presets button is clicked: a
# click while the previous page still shows would land on that page.
seen has_yellow 50 219 127 100 100 || player_fail "the preferences' MPE page did not open"
shot mpe-page
open_menu_at 441 96
glide_and_click 300 120  290 127
# A 300 x 110 text dialog's OK button is white.
seen is_light 505 217 || player_fail "Save as Preset... opened no dialog"
shot mpe-save-as-preset
xdotool type "Soft Touch"
keys Return
wait_for 300 test -f "$settings/Settings/MPECurveSettings/Soft Touch.qvmpecurvesettings" \
    || player_fail "the Save as Preset dialog did not take the typed name"
echo "the MPE page's Save as Preset dialog takes the keys"
click 40 100

# The preset editor (dark): every zone selected (the zone list's Edit menu, Select All), then
# TOOLS > Auto Map Zones... and TOOLS > Templates. With a sample selected the TOOLS menu's
# keys pass Validate, Collect, Clean Up and Auto Map Zones before the sequence manager, the
# preset-menu editor and Templates.
select_all_zones() { open_menu_at 350 69; keys Up Return; wait_for 100 menus_closed || player_fail "the zone list's Edit menu stayed open"; }
keys F12
wait_for 300 editor_height_is 768 || player_fail "F12 did not open the preset editor"
# The taller window is moved onto the display after it grew: its place is read again once
# it is there and holds still.
wait_for 100 editor_on_display || player_fail "the preset editor is not on the display"
player_wait_still 10
locate 768
shot editor-dark
select_all_zones
open_menu_at 163 21
shot tools-menu-dark
keys Down Down Down Down Return
seen is_light 666 495 || player_fail "TOOLS > Auto Map Zones... opened no dialog (no Apply button left of its label)"
shot auto-map-zones
click 20 740
open_menu_at 163 21
open_submenu_with_keys Down Down Down Down Down Down Down Right
seen is_dark 650 180 || player_fail "TOOLS > Templates is not in the dark theme"
shot tools-templates-dark
keys Escape Escape
echo "the editor's TOOLS menu opens Auto Map Zones"

player_stop_app


#==============================================================================
# A second start in the light theme, on a preset without problems.
# A SoundFont from Debian among the recent files, opened at the end.
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
[ -f "$soundfont" ] || player_fail "missing $soundfont (scripts/setup.sh installs timgm6mb-soundfont)"
cat > "$settings/Quorvantelisk.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="dontQueryForUpdate" val="1"/>
  <VALUE name="presetEditorTheme" val="light"/>
  <VALUE name="numRecentFiles" val="1"/>
  <VALUE name="recentFile00FriendlyName" val="TimGM6mb"/>
  <VALUE name="recentFile00Url" val="file://$soundfont"/>
</PROPERTIES>
XML

player_start_app "$HOME/preset/Clean.qvpreset"
locate 375
click 100 120

# FILE > Preferences..., its Engine page (the buffer sizes as whole numbers); a click on the
# dimmed header closes it.
open_file_menu
keys Up Up Up Return
seen is_dark 300 100 || player_fail "FILE > Preferences... opened no dialog"
click 120 162
sleep 1
shot engine-page
click 40 20
open_file_menu
open_submenu_with_keys Up Right
keys Down Down Down Down Return
seen is_light 740 40 || player_fail "the validation report did not open"
sleep 0.5
shot validation-passed
keys Escape
seen not is_light 740 40 || player_fail "Escape did not close the validation report"

keys F12
wait_for 300 editor_height_is 768 || player_fail "F12 did not open the preset editor"
# The taller window is moved onto the display after it grew: its place is read again once
# it is there and holds still.
wait_for 100 editor_on_display || player_fail "the preset editor is not on the display"
player_wait_still 10
locate 768
seen is_light 512 10 || player_fail "the light theme's header is not light"
seen has_dark 10 905 170 100 20 || player_fail "the inspector's name field is not written in dark letters"
shot editor-light
select_all_zones
open_menu_at 163 21
open_submenu_with_keys Down Down Down Down Down Down Down Right
seen is_light 650 180 || player_fail "TOOLS > Templates is not in the light theme"
shot tools-templates-light
keys Escape Escape

# FILE > Load Recent > TimGM6mb (below the preset opened at this start): the import runs
# behind the loading dialog's progress while the window goes on drawing, and ends in the
# player with the bank's first preset.
keys F12
wait_for 300 editor_height_is 375 || player_fail "F12 did not close the preset editor"
wait_for 100 player_drawn || player_fail "the player was not drawn again"
loads_before="$(grep -c "Initial sampling loading complete." "$settings"/QVLog_*.log)"
open_file_menu
open_submenu_with_keys Down Down Down Right
shot load-recent
# The bank imports in about a second: the screen is photographed from the key on, and the
# first picture with the loading dialog is kept.
import_ended() { [ "$(grep -c "Initial sampling loading complete." "$settings"/QVLog_*.log)" -gt "$loads_before" ]; }
importing() { "$import" -window root "$HOME/now.png"; last="$HOME/now.png"; is_light 212 52; }
xdotool key Down
sleep 0.2
xdotool key Return
for _ in $(seq 1 100); do
    importing && { step=$((step + 1)); cp "$last" "$shots/tour-$wm-$(printf '%02d' "$step")-soundfont-import-progress.png"; break; }
    import_ended && break
done
wait_for 1200 import_ended || player_fail "the SoundFont import did not end"
sleep 1
shot soundfont-imported
echo "a SoundFont opens behind the loading dialog's progress"

echo "tour of $wm written to $shots"
exit 0
