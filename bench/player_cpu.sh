#!/usr/bin/env bash
# The player's idle and playing cost in the Release app under a virtual display, with a JACK
# server on the dummy driver so that the audio thread runs as it would on a sound card:
# CPU time over 20 s with the one-zone sine preset silent, then over 20 s with one note held
# from the on-screen keyboard. Each line gives the whole process (every thread: message,
# audio, streaming, loaders) and the main (message) thread alone, with the 1-minute load
# average beside it, then the threads that took more than 0.05 % of a core or woke at least
# once a second, with how often each went to sleep and was woken again. CPU time, not
# wall time, so a loaded machine changes the figures less; compare builds alternately in one
# sitting all the same. Targets: the whole process at most 1 % of a core silent; the main
# thread at most 1 % silent and 3 % with the note.
# With "elements" the preset's interface holds a 300 x 100 oscilloscope and a film strip
# playing at 24 frames a second, and the silent preset is measured again with the window at
# 1920 x 1080. Targets (main thread): at most 3 % at 812 x 375 and 5 % at 1920 x 1080.
# With "streamed N [B]" (N from 1 to 1000) the key plays N zones at once, each streamed from
# disk with the automatic buffers, from a sine whose root lies B semitones (0 to 24, default
# 0) above the key: at the root each asks for a refill every 171 ms, an octave below every
# 341 ms. Target (the QVStreaming thread with 16): under 0.5 % of a core and 100 wake-ups a
# second.
#   bash bench/player_cpu.sh build/release/Quorvantelisk_artefacts/Release/Standalone/Quorvantelisk [seconds] [elements | streamed N [B]]
# Run it under `flock /work/locks/app` where several people share the machine's JACK server.
set -u
app="$1"
seconds="${2:-20}"
elements="${3:-}"
streamed="${4:-0}"
below="${5:-0}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app" "$seconds" "$elements" "$streamed" "$below"
fi

if [ "$elements" = "streamed" ] && ! [[ "$streamed" =~ ^[0-9]+$ && "$streamed" -ge 1 && "$streamed" -le 1000
                                       && "$below" =~ ^[0-9]+$ && "$below" -le 24 ]]; then
    echo "streamed wants a number of zones from 1 to 1000, and semitones from 0 to 24"
    exit 1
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
if [ "$elements" = "streamed" ]; then
    # The pool holds every zone's player. The key pressed below is note 62 (the keyboard
    # shows every note from 0 on, 16 pixels a white key).
    key_note=62
    sed -i "s|</PROPERTIES>|  <VALUE name=\"maxVoices\" val=\"$streamed\"/>\n</PROPERTIES>|" "$settings/Quorvantelisk.xml"
    {
        echo "<Quorvantelisk><groups><group>"
        for _ in $(seq 1 "$streamed"); do
            echo "<sample path=\"Samples/sine.wav\" loNote=\"0\" hiNote=\"127\" rootNote=\"$((key_note + below))\"/>"
        done
        echo "</group></groups></Quorvantelisk>"
    } > "$HOME/preset/Sine.qvpreset"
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

hz="$(getconf CLK_TCK)"

# CPU time of the whole process in clock ticks: threads that ended count too.
process_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

# One line per live thread: id, nanoseconds on a CPU so far, name, times it went to sleep
# and was woken again so far (each wake-up costs a switch in and out, dear on a virtual
# machine, whatever the thread then does).
thread_times()
{
    local task wakes
    for task in /proc/"$pid"/task/*; do
        read -r ns _ < "$task/schedstat" 2>/dev/null || continue
        wakes="$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null)"
        printf '%s %s %s %s\n' "${task##*/}" "$ns" "$(tr ' ' '_' < "$task/comm" 2>/dev/null)" "${wakes:-0}"
    done
}

measure()
{
    local before after threads_before threads_after
    threads_before="$(thread_times)"
    before="$(process_ticks)"
    sleep "$seconds"
    after="$(process_ticks)"
    threads_after="$(thread_times)"
    local load
    load="$(cut -d ' ' -f 1 /proc/loadavg)"
    {
        echo "$threads_before" | sed 's/^/B /'
        echo "$threads_after" | sed 's/^/A /'
    } | awk -v d="$((after - before))" -v hz="$hz" -v s="$seconds" -v what="$1" -v main="$pid" -v load="$load" '
        $1 == "B" { before[$2] = $3; slept[$2] = $5; next }
        $1 == "A" && ($2 in before) { used[$2] = $3 - before[$2]; name[$2] = $4; woken[$2] = $5 - slept[$2] }
        END {
            for (t in used) all += woken[t]
            printf "%s: process %.2f %% of a core over %d s, main thread %.2f %%, %.0f wake-ups/s (main %.0f) (load %s)\n",
                   what, 100.0 * d / hz / s, s, 100.0 * used[main] / 1e9 / s, all / s, woken[main] / s, load
            for (t in used)
                if (100.0 * used[t] / 1e9 / s > 0.05 || woken[t] / s >= 1)
                    printf "    thread %s %-16s %.2f %%  %6.1f wake-ups/s\n", t, name[t], 100.0 * used[t] / 1e9 / s, woken[t] / s | "sort -k4 -rn"
        }'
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
