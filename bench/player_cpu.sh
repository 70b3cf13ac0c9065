#!/usr/bin/env bash
# The player's message-thread cost in the Release app under a virtual display, with a JACK
# server on the dummy driver so that the audio thread runs as it would on a sound card:
# main-thread CPU over 20 s with the one-zone sine preset silent, then over 20 s with one
# note held from the on-screen keyboard. Targets: at most 1 % and 3 % of a core.
# With "elements" the preset's interface holds a 300 x 100 oscilloscope and a film strip
# playing at 24 frames a second, and the silent preset is measured again with the window at
# 1920 x 1080. Targets: at most 3 % at 812 x 375 and 5 % at 1920 x 1080.
#   bash bench/player_cpu.sh build/release/Quorvantelisk_artefacts/Release/Standalone/Quorvantelisk [seconds] [elements]
set -u
app="$1"
seconds="${2:-20}"
elements="${3:-}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app" "$seconds" "$elements"
fi

home="$(mktemp -d)"
pid=""
jack_pid=""
cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -INT "$pid"; sleep 1; kill -KILL "$pid" 2>/dev/null
    fi
    if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null; fi
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home"
unset XDG_CONFIG_HOME

settings="$HOME/.config/Quorvantelisk"
source "$(dirname "$0")/../tests/app/player_environment.sh"
player_write_settings "$settings"
player_write_sine_preset "$HOME/preset" 60

if [ "$elements" = "elements" ]; then
    mkdir -p "$HOME/preset/Images"
    /usr/bin/convert -size 100x2400 gradient:red-blue "$HOME/preset/Images/strip.png"
    cat > "$HOME/preset/Sine.qvpreset" <<'XML'
<Quorvantelisk><groups><group><sample path="Samples/sine.wav" loNote="0" hiNote="127" rootNote="69"/></group></groups>
<ui width="812" height="375"><tab>
  <oscilloscope x="20" y="20" width="300" height="100" showCenterLine="1"/>
  <multiFrameImage path="Images/strip.png" x="400" y="20" width="100" height="100" numFrames="24" frameRate="24"/>
</tab></ui></Quorvantelisk>
XML
fi
player_start_jack "$settings" "$HOME/jackd.log" || exit 1

"$app" "$HOME/preset/Sine.qvpreset" > /dev/null 2>&1 &
pid=$!
window="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quorvantelisk$' | head -n 1)"
[ -n "$window" ] || { echo "the app's window did not appear"; exit 1; }
for _ in $(seq 1 150); do
    grep -q "Initial sampling loading complete." "$settings"/QVLog_*.log 2>/dev/null && break
    sleep 0.2
done
grep -q "No audio output device is open" "$settings"/QVLog_*.log && echo "(no audio device opened: the audio thread does not run)"
sleep 3

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/task/$pid/stat"; }
hz="$(getconf CLK_TCK)"

measure()
{
    local before after
    before="$(ticks)"
    sleep "$seconds"
    after="$(ticks)"
    awk -v d="$((after - before))" -v hz="$hz" -v s="$seconds" -v what="$1" \
        'BEGIN { printf "%s: main thread %.2f %% of a core over %d s\n", what, 100.0 * d / hz / s, s }'
}

measure "silent"

if [ "$elements" = "elements" ]; then
    xdotool windowsize "$window" 1920 1080
    sleep 3
    measure "silent at 1920 x 1080"
    xdotool windowsize "$window" 812 375
    sleep 3
fi

eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove "$((X + 60 + 580))" "$((Y + HEIGHT - 375 + 265 + 90))" mousedown 1
sleep 1
measure "one held note"
xdotool mouseup 1
