#!/usr/bin/env bash
# Loading time through qv-render: presets of 4,224 and 50,000 zones spread over four short
# samples (88 keys by 48 velocity layers, repeated), a preset whose one zone carries 100,000
# attributes (QV_ATTRIBUTES="n ..." sets the counts; every pass over a preset's elements and
# attributes must stay linear in both shapes), and a SoundFont opened as a player.
# QV_SHAPES="kind+n ..." adds the hostile shapes (default: all four): outofrange40000, a
# preset of n zones each with a velocity out of range; sfzmaster50000, an SFZ file whose
# <master> of n opcodes stands over 16 groups; effect100000, a gain effect of n attributes;
# save100000, the n-attribute zone saved as a preset file and as a host's state after its
# load (save_seconds and state_seconds).
# Each file is loaded RUNS times (after one untimed warm-up run, so the page cache and the
# SoundFont's extracted samples are warm); every run prints the load time qv-render
# measures, the process's wall, user and system time, its resident memory once loaded and
# its peak. Resident memory per zone is the growth over a one-zone preset, divided by the
# number of zones added.
#   bash bench/load_time.sh build/release/bench/qv-render [runs] [soundfont] [zones...]
# Targets: 4,224 zones under 0.25 s, 50,000 zones under 3 s (50 us a zone); the SoundFont
# (default /usr/share/sounds/sf2/FluidR3_GM.sf2) under 1 s. Not part of the test command:
# the load of a shared machine makes single absolute times meaningless; compare builds
# side by side (QV_COMPARE=other/qv-render runs that build alternately with this one). Where
# fluidsynth is installed, its load of the same SoundFont runs alternately with them.
# With QV_INSTRUCTIONS=1 (and valgrind installed) each build also loads every preset once
# under callgrind: the instructions per zone, the growth over the one-zone preset, do not
# depend on the machine's load as times do (the whole process is counted, both threads).
set -u
render="$1"
runs="${2:-5}"
soundfont="${3:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
shift $(( $# < 3 ? $# : 3 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4224 50000)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME" "$work/preset/Samples"

# Four quarter-second mono sines, 16 bits at 48 kHz.
for i in 0 1 2 3; do
    sox -n -r 48000 -b 16 -c 1 "$work/preset/Samples/s$i.wav" synth 0.25 sine $(( 220 + 110 * i )) vol 0.5 || exit 1
done

# A preset of N zones: zone i plays sample i mod 4 on key 21 + (i mod 88), velocity layer
# (i / 88) mod 48 of 48; one group holds them all.
write_preset()
{
    awk -v n="$1" 'BEGIN {
        printf "<Quorvantelisk><groups><group>\n";
        for (i = 0; i < n; ++i) {
            key = 21 + i % 88; layer = int (i / 88) % 48;
            printf "<sample path=\"Samples/s%d.wav\" loNote=\"%d\" hiNote=\"%d\" rootNote=\"%d\" loVel=\"%d\" hiVel=\"%d\"/>\n",
                   i % 4, key, key, key, 1 + int (layer * 127 / 48), int ((layer + 1) * 127 / 48);
        }
        printf "</group></groups></Quorvantelisk>\n";
    }' > "$2"
}

# A preset of one zone that carries N attributes besides its own (a third of them decibel
# values written "db", as a careless hand writes them).
write_attribute_preset()
{
    awk -v n="$1" 'BEGIN {
        printf "<Quorvantelisk><groups><group>\n<sample path=\"Samples/s0.wav\" loNote=\"0\" hiNote=\"127\" rootNote=\"60\"";
        for (i = 0; i < n; ++i)
            printf " x%d=\"%s\"", i, (i % 3 == 0) ? (i % 12) "db" : i;
        printf "/>\n</group></groups></Quorvantelisk>\n";
    }' > "$2"
}

# The hostile shapes: n zones each with a velocity out of range (every one named up to a
# bound); an SFZ master of n opcodes over 16 groups; a gain effect of n attributes.
write_out_of_range_preset()
{
    awk -v n="$1" 'BEGIN {
        printf "<Quorvantelisk><groups><group>\n";
        for (i = 0; i < n; ++i)
            printf "<sample path=\"Samples/s%d.wav\" loNote=\"%d\" hiNote=\"%d\" hiVel=\"200\"/>\n", i % 4, 21 + i % 88, 21 + i % 88;
        printf "</group></groups></Quorvantelisk>\n";
    }' > "$2"
}

write_sfz_master()
{
    awk -v n="$1" 'BEGIN {
        printf "<master>";
        for (i = 0; i < n; ++i)
            printf " x%d=%d", i, i;
        printf "\n";
        for (g = 0; g < 16; ++g)
            printf "<group>\n<region> sample=Samples/s%d.wav lokey=%d hikey=%d pitch_keycenter=%d\n", g % 4, 21 + g, 21 + g, 21 + g;
    }' > "$2"
}

write_effect_preset()
{
    awk -v n="$1" 'BEGIN {
        printf "<Quorvantelisk><groups><group>\n<sample path=\"Samples/s0.wav\" loNote=\"0\" hiNote=\"127\" rootNote=\"60\"/>\n";
        printf "</group></groups><effects><effect type=\"gain\" level=\"-3\"";
        for (i = 0; i < n; ++i)
            printf " x%d=\"%d\"", i, i;
        printf "/></effects></Quorvantelisk>\n";
    }' > "$2"
}

# A standard MIDI file with one empty track: nothing is rendered after the load.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\4\0\377\57\0' > "$work/empty.mid"

files=()
labels=()
write_preset 1 "$work/preset/zones1.qvpreset"
for n in "${sizes[@]}"; do
    write_preset "$n" "$work/preset/zones$n.qvpreset"
    files+=("$work/preset/zones$n.qvpreset"); labels+=("$n")
done
for n in ${QV_ATTRIBUTES-100000}; do
    write_attribute_preset "$n" "$work/preset/attributes$n.qvpreset"
    files+=("$work/preset/attributes$n.qvpreset"); labels+=("attributes$n")
done
for spec in ${QV_SHAPES-outofrange40000 sfzmaster50000 effect100000 save100000}; do
    kind="${spec%%[0-9]*}"
    n="${spec#"$kind"}"
    case "$kind" in
        outofrange) write_out_of_range_preset "$n" "$work/preset/$spec.qvpreset"; files+=("$work/preset/$spec.qvpreset") ;;
        sfzmaster)  write_sfz_master "$n" "$work/preset/$spec.sfz"; files+=("$work/preset/$spec.sfz") ;;
        effect)     write_effect_preset "$n" "$work/preset/$spec.qvpreset"; files+=("$work/preset/$spec.qvpreset") ;;
        save)       write_attribute_preset "$n" "$work/preset/$spec.qvpreset"; files+=("$work/preset/$spec.qvpreset") ;;
        *)          echo "unknown shape $spec"; exit 1 ;;
    esac
    labels+=("$spec")
done
if [ -f "$soundfont" ]; then
    files+=("$soundfont"); labels+=("sf2")
fi

builds=("$render")
[ -n "${QV_COMPARE:-}" ] && builds+=("$QV_COMPARE")

# One run: "load_s wall_s user_s sys_s rss_loaded_kB rss_peak_kB". The peer synthesiser has
# no load time of its own to print: its whole run (load, an empty render, exit) stands in.
measure()
{
    local out
    if [ "$1" = "fluidsynth" ]; then
        out="$(/usr/bin/time -f 'time: %e %U %S %M' fluidsynth -ni -q -F "$work/peer.wav" "$2" "$work/empty.mid" 2>&1 >/dev/null \
               | grep '^time:')" || true
        [ -n "$out" ] || { echo "failed"; return; }
        set -- $out
        echo "$2 $2 $3 $4 ? $5"
        return
    fi
    local save=()
    case "$(basename "$2")" in save*) save=(--save "$work/saved.qvpreset") ;; esac
    out="$(/usr/bin/time -f 'time: %e %U %S %M' "$1" "$2" "$work/empty.mid" "$work/out.wav" --tail 0 "${save[@]}" 2>&1 >"$work/stdout" \
           | grep '^time:')" || true
    local load rss saved state
    load="$(sed -n 's/^load_seconds: //p' "$work/stdout")"
    rss="$(sed -n 's/^resident_kb: //p' "$work/stdout")"
    saved="$(sed -n 's/^save_seconds: //p' "$work/stdout")"
    state="$(sed -n 's/^state_seconds: //p' "$work/stdout")"
    [ -n "$load" ] || { echo "failed"; return; }
    set -- $out
    echo "$load $2 $3 $4 ${rss:-?} $5 ${saved:--} ${state:--}"
}

# Min and median of a column of numbers.
stats()
{
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                         printf "min %.3f median %.3f", v[1], m }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A baseline
for b in "${builds[@]}"; do
    r="$(measure "$b" "$work/preset/zones1.qvpreset")"
    baseline[$b]="$(echo "$r" | awk '{ print $5 }')"
done

# RUNS 0 skips the timed runs (with QV_INSTRUCTIONS=1: instructions only).
[ "$runs" -gt 0 ] || files=()

for idx in "${!files[@]}"; do
    file="${files[$idx]}"
    label="${labels[$idx]}"
    builds=("$render")
    [ -n "${QV_COMPARE:-}" ] && builds+=("$QV_COMPARE")
    # The peer's load of the same bank, where it is installed (SoundFonts only).
    [ "$label" = "sf2" ] && command -v fluidsynth > /dev/null && builds+=("fluidsynth")
    for b in "${builds[@]}"; do measure "$b" "$file" > /dev/null; done   # warm-up
    for b in "${builds[@]}"; do : > "$work/runs.${b//\//_}"; done
    for r in $(seq 1 "$runs"); do
        for b in "${builds[@]}"; do
            measure "$b" "$file" >> "$work/runs.${b//\//_}"
        done
    done
    for b in "${builds[@]}"; do
        f="$work/runs.${b//\//_}"
        if grep -q failed "$f"; then echo "$label  $b: a run failed"; continue; fi
        echo "$label  $b"
        [ "$b" = "fluidsynth" ] && echo "  (its whole run: loading the bank, rendering an empty MIDI file, exiting)"
        echo "  load_seconds $(awk '{ print $1 }' "$f" | stats)   wall $(awk '{ print $2 }' "$f" | stats)   cpu(user+sys) $(awk '{ print $3 + $4 }' "$f" | stats)"
        if [ "${label#save}" != "$label" ]; then
            echo "  save_seconds $(awk '{ print $7 }' "$f" | stats)   state_seconds $(awk '{ print $8 }' "$f" | stats)"
        elif [[ "$label" =~ ^(attributes|outofrange|sfzmaster|effect)[0-9]+$ ]]; then
            echo "  resident after load $(awk '{ print $5 }' "$f" | stats | awk '{ print $4 }') kB"
        elif [ "$label" != "sf2" ]; then
            echo "  us per zone (median load) $(awk '{ print $1 }' "$f" | stats | awk -v n="$label" '{ printf "%.1f", $4 * 1e6 / n }')"
            loaded="$(awk '{ print $5 }' "$f" | stats | awk '{ print $4 }')"
            peak="$(awk '{ print $6 }' "$f" | stats | awk '{ print $4 }')"
            echo "  resident after load ${loaded} kB, peak ${peak} kB; one-zone preset ${baseline[$b]} kB;" \
                 "per zone $(awk -v a="$loaded" -v z="${baseline[$b]}" -v n="$label" 'BEGIN { printf "%.0f", (a - z) * 1024 / (n - 1) }') bytes"
        elif [ "$b" = "fluidsynth" ]; then
            echo "  peak resident $(awk '{ print $6 }' "$f" | stats | awk '{ print $4 }') kB"
        else
            echo "  resident after load $(awk '{ print $5 }' "$f" | stats | awk '{ print $4 }') kB, peak $(awk '{ print $6 }' "$f" | stats | awk '{ print $4 }') kB"
        fi
    done
done

# Instructions of a whole qv-render run (load and an empty render) of one file.
instructions()
{
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind.log" \
        "$1" "$2" "$work/empty.mid" "$work/out.wav" --tail 0 > /dev/null 2>&1
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log" | tail -1
}

if [ "${QV_INSTRUCTIONS:-0}" = "1" ] && command -v valgrind > /dev/null; then
    builds=("$render")
    [ -n "${QV_COMPARE:-}" ] && builds+=("$QV_COMPARE")

    for b in "${builds[@]}"; do
        one="$(instructions "$b" "$work/preset/zones1.qvpreset")"

        for n in "${sizes[@]}"; do
            total="$(instructions "$b" "$work/preset/zones$n.qvpreset")"

            if [ -n "$one" ] && [ -n "$total" ]; then
                echo "$n  $b: instructions $total, per zone $(( (total - one) / (n - 1) )) (one-zone preset $one)"
            else
                echo "$n  $b: callgrind run failed"
            fi
        done
    done
fi

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
