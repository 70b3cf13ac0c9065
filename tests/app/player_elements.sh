#!/usr/bin/env bash
# End to end under a virtual 1920 x 1080 display, with its own empty HOME: a preset with a
# background picture, a label and a knob bound to the instrument's volume.
#  1. The knob (x 300, y 40 in the preset) is drawn inside the editor's rectangle
#     (300, 90, 110, 130), over the background; dragged down with the mouse to the bottom of
#     its range, it writes its minValue, which the state stored at quit holds.
#  2. With a private JACK server on the dummy driver: a held key lights the meter at the
#     knob's full volume and leaves it dark once the knob has been dragged to the bottom.
# Screenshots go into the given folder.
set -u
app="$1"
shots="${2:-$(pwd)}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1920x1080x24" bash "$0" "$app" "$shots"
fi

source "$(dirname "$0")/player_environment.sh"
player_prepare "$shots" jackd python3
player_write_sine_preset "$HOME/preset" 20

# The knob spans 0.1 .. 1 and starts at the top; its binding maps that onto a volume of 0 .. 1.
background="#2a6f97"
"$convert" -size 812x375 "xc:$background" "$HOME/preset/bg.png"
cat > "$HOME/preset/demo.qvpreset" <<'XML'
<Quorvantelisk>
  <groups><group><sample path="Samples/sine.wav" loNote="0" hiNote="127" rootNote="69"/></group></groups>
  <ui width="812" height="375" bgImage="bg.png">
    <tab>
      <label text="DEMO" x="20" y="10" width="120" height="30" textSize="20" textColor="#FFFFFF"/>
      <labeled-knob label="Volume" x="300" y="40" width="110" height="130" minValue="0.1" maxValue="1" value="1"
                    textColor="#FFFFFF" trackForegroundColor="#FFCC00" trackBackgroundColor="#202020">
        <binding level="instrument" type="amp" position="0" parameter="AMP_VOLUME" translation="linear"
                 translationOutputMin="0" translationOutputMax="1"/>
      </labeled-knob>
    </tab>
  </ui>
</Quorvantelisk>
XML

# The knob's centre on the screen: its slider is (10, 17, 90, 90) inside its rectangle.
knob_x() { echo $((editor_x + 300 + 55)); }
knob_y() { echo $((editor_y + 90 + 17 + 45)); }

# The knob's rectangle (editor 300..410 x 90..220) cut from the screenshot $1 into $2.
knob_picture()
{
    "$convert" "$1" -crop "110x130+$((editor_x + 300))+$((editor_y + 90))" +repage "$2"
}

# Drags the knob from its centre 300 pixels down, past the bottom of its range, and waits
# until the knob is drawn otherwise than before: the app has taken the drag in.
drag_knob_down()
{
    "$import" -window root "$shots/elements-knob-before-drag.png"
    knob_picture "$shots/elements-knob-before-drag.png" "$HOME/knob-before.png"

    xdotool mousemove "$(knob_x)" "$(knob_y)" mousedown 1
    for step in $(seq 1 15); do
        xdotool mousemove "$(knob_x)" $(( $(knob_y) + step * 20 ))
        sleep 0.03
    done
    xdotool mouseup 1

    knob_turned()
    {
        "$import" -window root "$shots/elements-knob-down.png"
        knob_picture "$shots/elements-knob-down.png" "$HOME/knob-after.png"
        ! "$convert" "$HOME/knob-before.png" "$HOME/knob-after.png" -compose difference -composite -format '%[fx:maxima]' info: \
            | grep -qx 0
    }
    player_wait_for 60 knob_turned || player_fail "the knob looks as it did before the drag"
}

# The background under the interface and something of the knob are drawn.
player_drawn()
{
    "$import" -window root "$shots/elements-knob-up.png"
    corner="$("$convert" "$shots/elements-knob-up.png" -crop "1x1+$((editor_x + 700))+$((editor_y + 200))" +repage txt:- \
              | tail -n 1 | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1)"
    [ "${corner,,}" = "$background" ] || return 1
    read -r left top right bottom <<< "$(drawn_extent "$shots/elements-knob-up.png" 300 90 110 130)"
    [ "$left" != "none" ]
}

# The rectangle holding every pixel of the area x y w h (editor coordinates, widened by 20
# pixels) that differs from the background: "left top right bottom" in editor coordinates.
drawn_extent()
{
    "$convert" "$1" -crop "$(($4 + 40))x$(($5 + 40))+$((editor_x + $2 - 20))+$((editor_y + $3 - 20))" +repage -depth 8 rgb:- \
        | python3 -c '
import sys
w, h, x0, y0 = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
bg = bytes.fromhex(sys.argv[5][1:])
data = sys.stdin.buffer.read()
xs, ys = [], []
for y in range(h):
    for x in range(w):
        p = data[(y * w + x) * 3:(y * w + x) * 3 + 3]
        if max(abs(p[i] - bg[i]) for i in range(3)) > 24:
            xs.append(x); ys.append(y)
print(min(xs) + x0, min(ys) + y0, max(xs) + x0 + 1, max(ys) + y0 + 1) if xs else print("none")
' "$(($4 + 40))" "$(($5 + 40))" "$(($2 - 20))" "$(($3 - 20))" "$background"
}

stored_knob_value()
{
    python3 - "$settings/QuorvanteliskStandalone.xml" <<'PY'
import re, sys, xml.etree.ElementTree as ET
state = next((v.get('val') for v in ET.parse(sys.argv[1]).getroot().iter('VALUE') if v.get('name') == 'filterState'), '')
# A memory block as text: its size, a dot, then six bits a character, lowest bits first.
size, _, chars = state.partition('.')
table = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
bits = 0
for i, c in enumerate(chars):
    bits |= table.index(c) << (6 * i)
data = bits.to_bytes((6 * len(chars) + 7) // 8, 'little')[:int(size or 0)]
# A magic number and a length come before the document.
document = data[8:].split(b'\0')[0].decode('utf-8', 'replace')
knob = re.search(r'<labeled-knob\b[^>]*>', document)
value = re.search(r'\bvalue="([^"]*)"', knob.group(0)) if knob else None
print(value.group(1) if value else 'none')
PY
}

# --- 1. The knob is drawn in its rectangle over the background; a drag to the bottom stores
#        its minimum.
player_start_app "$HOME/preset/demo.qvpreset"
corner=""
left="none"
player_wait_for 60 player_drawn
[ "${corner,,}" = "$background" ] || player_fail "the background is not under the interface ($corner)"
[ "$left" != "none" ] || player_fail "nothing of the knob is drawn"
echo "the knob's pixels span ($left, $top) .. ($right, $bottom)"
[ "$left" -ge 300 ] && [ "$top" -ge 90 ] && [ "$right" -le 410 ] && [ "$bottom" -le 220 ] \
    || player_fail "the knob is drawn outside the rectangle (300, 90, 110, 130)"
# The look draws the ring inside the 90 x 90 slider, with the label's text above it.
[ $((right - left)) -ge 60 ] && [ $((bottom - top)) -ge 70 ] || player_fail "hardly anything of the knob is drawn"

drag_knob_down
player_stop_app
value="$(stored_knob_value)"
[ "$value" = "0.1" ] || player_fail "the knob stored value '$value' after the drag, not its minimum 0.1"
echo "the dragged knob stored its minimum"

# --- 2. The knob drives the volume: the meter lights at full volume and stays dark at the
#        bottom of the knob's range.
player_start_jack "$settings" "$HOME/jackd.log" || player_fail "the JACK server did not start"

# A white key of the on-screen keyboard, held until the meter lights or for at most $2
# seconds: the most white pixels the meter showed. A note that should sound is given long on
# a loaded machine; one that should not, a few seconds.
meter_while_key_held()
{
    local most=0 lit deadline=$((SECONDS + $2))
    xdotool mousemove $((editor_x + 640)) $((editor_y + 355)) mousedown 1
    while [ "$most" -lt 16 ] && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.2
        "$import" -window root "$shots/elements-meter-$1.png"
        lit="$(player_white_in_meter "$shots/elements-meter-$1.png")"
        [ "$lit" -gt "$most" ] && most=$lit
    done
    xdotool mouseup 1

    # The note dies away before the next step.
    meter_dark()
    {
        "$import" -window root "$shots/elements-meter-dark.png"
        [ "$(player_white_in_meter "$shots/elements-meter-dark.png")" -eq 0 ]
    }
    player_wait_for 60 meter_dark
    echo "$most"
}

player_start_app "$HOME/preset/demo.qvpreset"
player_log_has "No audio output device is open" && player_fail "the JACK device did not open"

loud="$(meter_while_key_held full 20)"
[ "$loud" -ge 16 ] || player_fail "the meter stayed dark at full volume ($loud white pixels)"

drag_knob_down
quiet="$(meter_while_key_held bottom 2)"
[ "$quiet" -eq 0 ] || player_fail "the meter lit ($quiet white pixels) with the knob at the bottom"
echo "the knob turns the instrument's volume: $loud white meter pixels at the top, none at the bottom"
player_stop_app
exit 0
