#!/usr/bin/env bash
# Instructions per stereo frame of the chorus and the reverb, counted by callgrind over the
# fixed blocks of the "countedFrames" cases of QVEffectsBench: inside the block processing
# only, so set-up, the input copy and the benchmark's own work are left out. Counts do not
# depend on the machine's load, so two builds can be compared one after the other.
#   bash bench/effect_instructions.sh build/release/bench/QVEffectsBench [case-filter]
set -eu
bench="$1"
filter="${2:-countedFrames/}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cases="$("$bench" --benchmark_list_tests=true --benchmark_filter="$filter")"

printf '%-48s %12s %14s\n' case frames instructions/frame
for name in $cases; do
    out="$work/callgrind.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*processCountedBlock*' \
        "$bench" --benchmark_filter="^${name}\$" --benchmark_format=json > "$work/result.json" 2> "$work/valgrind.log"
    instructions="$(sed -n 's/^summary: *//p' "$out" | awk '{ print $1 }')"
    frames="$(python3 -c 'import json,sys; print(int(json.load(open(sys.argv[1]))["benchmarks"][0]["frames"]))' "$work/result.json")"
    printf '%-48s %12d %14.1f\n' "$name" "$frames" "$(echo "$instructions / $frames" | bc -l)"
done
