#!/usr/bin/env bash
# Renders the same files with our pitch shifter and with Debian's rubberband-cli
# ("rubberband -p 7", a reference only: it is installed for this script, never a
# dependency of the program) and prints, for each, the CPU time and the cents error of
# the shifted 440 Hz sine (expected 659.255 Hz).
#
#   bash bench/pitch_shift_reference.sh [BUILD_DIR]   (default build/release, benchmarks on)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
tool="$build/bench/qv-pitch-shift"

if [ ! -x "$tool" ]; then
    echo "Build the benchmarks first: cmake -S $root -B $build -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON && cmake --build $build --target qv-pitch-shift" >&2
    exit 1
fi

for program in rubberband sox; do
    if ! command -v "$program" >/dev/null; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        package="$program"
        [ "$program" = rubberband ] && package=rubberband-cli
        $sudo apt-get install -y -qq --no-install-recommends "$package"
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of one command.
cpu_seconds()
{
    local TIMEFORMAT="%3U %3S"
    local times
    times=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{ printf "%.3f", $1 + $2 }' <<< "$times"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-22s %-10s %12s %10s %14s\n" "file" "shifter" "CPU seconds" "x realtime" "cents error"

for spec in "mono 48000 1" "stereo 44100 2" "stereo 96000 2"; do
    read -r name rate channels <<< "$spec"
    input="$work/sine-$name-$rate.wav"
    sox -n -r "$rate" -c "$channels" -b 32 -e floating-point "$input" synth 60 sine 440 gain -6

    ours_seconds=$("$tool" render "$input" "$work/ours.wav" 7 | awk '/^seconds/ { print $2 }')
    ours_cents=$("$tool" measure "$work/ours.wav" 659.2551 | awk '{ print $4 }')
    theirs_seconds=$(cpu_seconds rubberband -p 7 "$input" "$work/theirs.wav")
    theirs_cents=$("$tool" measure "$work/theirs.wav" 659.2551 | awk '{ print $4 }')

    for row in "ours $ours_seconds $ours_cents" "rubberband $theirs_seconds $theirs_cents"; do
        read -r who seconds cents <<< "$row"
        printf "%-22s %-10s %12s %10.1f %14s\n" "60 s $name $rate Hz" "$who" "$seconds" "$(awk -v s="$seconds" 'BEGIN { print 60 / s }')" "$cents"
    done
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
