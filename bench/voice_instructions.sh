#!/usr/bin/env bash
# Instructions per voice-sample of wave-player voices played from memory, counted by callgrind
# over the fixed blocks of the "...Counted" cases of QVVoiceBench: inside the voices' share of
# each timed block only (renderVoices), so set-up, warm-up, the mix's clearing and the clock
# are left out. Counts do not depend on the machine's load, so two builds can be compared one
# after the other.
#   bash bench/voice_instructions.sh build/release/bench/QVVoiceBench [case-filter]
set -eu
bench="$1"
filter="${2:-Counted/}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cases="$("$bench" --benchmark_list_tests=true --benchmark_filter="$filter")"

printf '%-60s %14s %24s\n' case voice-samples instructions/voice-sample
for name in $cases; do
    out="$work/callgrind.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*renderVoices*' \
        "$bench" --benchmark_filter="^${name}\$" --benchmark_format=json > "$work/result.json" 2> "$work/valgrind.log"
    instructions="$(sed -n 's/^summary: *//p' "$out" | awk '{ print $1 }')"
    samples="$(python3 -c 'import json,sys; print(int(json.load(open(sys.argv[1]))["benchmarks"][0]["voiceSamples"]))' "$work/result.json")"
    printf '%-60s %14d %24.2f\n' "$name" "$samples" "$(echo "$instructions / $samples" | bc -l)"
done
