#!/usr/bin/env bash
# Installs what building, running and testing need where it is missing (see setup.sh), builds
# the test suite with AddressSanitizer and UndefinedBehaviorSanitizer and runs it, then builds
# and runs it again in Release, with the benchmarks (built, not run), then runs the
# edit-while-playing stress program many times under ThreadSanitizer.
#
# QV_STRESS=1 (off by default) runs the suite on a loaded machine instead, as CI does when
# asked to: the Release tree is built, then every test runs under ctest in a process of its
# own, QV_JOBS at a time, while a busy loop on every core keeps the machine loaded; that is
# done QV_STRESS_ROUNDS times in a row (3 by default) and stops at the first failing round.
# A test that fails there depends on the machine's speed, on the order of the tests or on
# what another test left behind. The sanitizer and ThreadSanitizer stages are not run: a
# sanitized process takes seconds only to start, and 1,700 of them on loaded cores made one
# round last well over an hour on an eight-core machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# shellcheck disable=SC2046
qv_install_missing_packages "${QV_BUILD_PACKAGES[@]}" "${QV_TEST_PACKAGES[@]}" $(qv_jack_packages server)
qv_fetch_dx7_test_banks

# Fresh trees (CI) compile our sources in batches: a fraction of the CPU time of one file at
# a time. QV_UNITY=OFF builds file by file, which recompiles less after a small edit. Every
# tree treats a warning in our own sources (not JUCE's) as an error.
QV_UNITY="${QV_UNITY:-ON}"

# Each stage says how long it took, so a slow CI run shows where its time went.
qv_stage()
{
    local name="$1"
    shift
    local start=$SECONDS
    echo "=== $name"
    "$@"
    echo "=== $name: $((SECONDS - start)) s"
}

qv_configure()
{
    local tree="$1"
    shift
    cmake -S "$QV_ROOT" -B "$QV_ROOT/build/$tree" -G Ninja -DQV_UNITY="$QV_UNITY" -DQV_WERROR=ON "$@"
}

# Tests that need an X display get a private virtual one, never the desktop's (their windows
# would take its focus, and a person's mouse would move theirs). own_display.sh tries another
# display number whenever the server does not answer, and says so.
runner=(bash "$QV_ROOT/tests/app/own_display.sh" -s "-screen 0 1600x1000x24")

# The suite's tests (ctest label "suite") run in QV_JOBS processes, each a share of them:
# a process per test spent most of a sanitized run starting processes. ctest runs the rest
# (the real-time contract, the keyring and the app checks), one process each, QV_JOBS at a
# time, beside the shares where memory allows twice as many processes (a sanitized share
# peaks at about 1.3 GB; 2 GB are counted for each): the app checks spend most of their time
# waiting for windows and servers, which the shares fill with work. A failing share's whole
# output is shown.
QV_SUITE_TIMEOUT="${QV_SUITE_TIMEOUT:-3600}"

qv_memory_allows_processes()
{
    local availableKb
    availableKb="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)"
    [ "${availableKb:-0}" -ge $(($1 * 2 * 1024 * 1024)) ]
}

qv_run_rest()
{
    "${runner[@]}" ctest --test-dir "$1" -j "$QV_JOBS" -LE '^suite$' --output-on-failure
}

qv_run_tests()
{
    local tree="$1"
    local pids=() status=0 i restPid=""

    if qv_memory_allows_processes $((2 * QV_JOBS)); then
        qv_run_rest "$tree" > "$tree/rest.log" 2>&1 &
        restPid=$!
    fi

    for ((i = 0; i < QV_JOBS; ++i)); do
        GTEST_TOTAL_SHARDS="$QV_JOBS" GTEST_SHARD_INDEX="$i" "${runner[@]}" timeout --kill-after=30 "$QV_SUITE_TIMEOUT" \
            "$tree/tests/QuorvanteliskTests" --gtest_filter='-QVSecretServiceTokenStoreTest.*' > "$tree/suite-share-$i.log" 2>&1 &
        pids+=($!)
    done

    for i in "${!pids[@]}"; do
        local shareStatus=0
        wait "${pids[$i]}" || shareStatus=$?

        if [ "$shareStatus" -ne 0 ]; then
            cat "$tree/suite-share-$i.log"
            echo "FAILED: share $((i + 1)) of $QV_JOBS of the suite exited with status $shareStatus (124: stopped after $QV_SUITE_TIMEOUT s)."
            status=1
        else
            echo "Share $((i + 1)) of $QV_JOBS of the suite: $(grep -E '^\[  PASSED  \]' "$tree/suite-share-$i.log")"
        fi
    done

    if [ -n "$restPid" ]; then
        wait "$restPid" || status=1
        cat "$tree/rest.log"
    else
        qv_run_rest "$tree" || status=1
    fi
    return $status
}

# No include may point up a layer (docs/layers.txt), and no include circle may span two folders;
# what did when the checks came in is listed in scripts/layers-allowed.txt, which only shrinks.
# Seconds, so it runs first.
qv_stage "layer check" python3 "$QV_ROOT/scripts/check_layers.py"

qv_configure_release()
{
    qv_configure release -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON
}

# The stress mode: a busy loop per core for the whole run, stopped however the script ends.
qv_load_pids=()

qv_stop_load()
{
    [ ${#qv_load_pids[@]} -eq 0 ] && return 0
    kill "${qv_load_pids[@]}" 2>/dev/null || true
    wait "${qv_load_pids[@]}" 2>/dev/null || true
    qv_load_pids=()
}

qv_run_loaded_rounds()
{
    local tree="$1" rounds="$2" round start i

    trap qv_stop_load EXIT
    for ((i = 0; i < $(nproc); ++i)); do
        bash -c 'while :; do :; done' &
        qv_load_pids+=($!)
    done

    for ((round = 1; round <= rounds; ++round)); do
        start=$SECONDS
        if ! "${runner[@]}" ctest --test-dir "$tree" -j "$QV_JOBS" --output-on-failure; then
            echo "FAILED: round $round of $rounds of the suite under load (${#qv_load_pids[@]} busy loops), after $((SECONDS - start)) s."
            qv_stop_load
            return 1
        fi
        echo "Round $round of $rounds of the suite under load (${#qv_load_pids[@]} busy loops) passed in $((SECONDS - start)) s."
    done

    qv_stop_load
}

if [ "${QV_STRESS:-0}" = 1 ]; then
    qv_stage "configure release tree" qv_configure_release
    qv_stage "build release tree" cmake --build "$QV_ROOT/build/release" -j "$QV_JOBS"
    qv_stage "suite under load" qv_run_loaded_rounds "$QV_ROOT/build/release" "${QV_STRESS_ROUNDS:-3}"
    exit 0
fi

# Line tables (-g1) are all the sanitizers' reports need to name files and lines.
qv_stage "configure sanitizer tree" qv_configure test -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
         -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
qv_stage "build sanitizer tree" cmake --build "$QV_ROOT/build/test" -j "$QV_JOBS"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

qv_stage "test sanitizer tree" qv_run_tests "$QV_ROOT/build/test"

# The same suite again in Release: the optimiser and the absence of the sanitizer's
# quarantine change timing and memory reuse, which some faults only show there.
qv_stage "configure release tree" qv_configure_release
qv_stage "build release tree" cmake --build "$QV_ROOT/build/release" -j "$QV_JOBS"
qv_stage "test release tree" qv_run_tests "$QV_ROOT/build/release"

# The audio thread and the message thread must share nothing unsynchronised. The stress
# program edits, reloads and unloads while an audio thread plays; every repeat builds a new
# processor. Only that program is built in this tree: the sanitizer slows everything else
# down without adding to what it proves. Optimised, as races that need the optimiser's
# reordering show only there, with line tables for readable reports; -O1 compiles in 60 %
# of the time -O2 with full debug information took, and instruments every access alike.
qv_stage "configure thread-sanitizer tree" qv_configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON \
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
         -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
qv_stage "build thread-sanitizer tree" cmake --build "$QV_ROOT/build/tsan" -j "$QV_JOBS" --target QuorvanteliskStressTests

# The first report ends the run with a failing exit code, whatever the tests themselves say.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1}"
# A repeat plays group delays, a convolution and host re-preparations through every edit:
# under the sanitizer it takes about a minute, so fewer repeats with a longer limit.
QV_TSAN_REPEATS="${QV_TSAN_REPEATS:-10}"
QV_TSAN_TIMEOUT="${QV_TSAN_TIMEOUT:-1800}"

qv_run_stress()
{
    local status=0
    "${runner[@]}" timeout --kill-after=30 "$QV_TSAN_TIMEOUT" \
        "$QV_ROOT/build/tsan/tests/QuorvanteliskStressTests" --gtest_repeat="$QV_TSAN_REPEATS" \
        --gtest_brief=1 || status=$?

    case $status in
        0)   echo "ThreadSanitizer: no race in $QV_TSAN_REPEATS repeats of the stress program." ;;
        66)  echo "FAILED: ThreadSanitizer reported a data race (or another thread error) in the stress program; the report is above." ;;
        124|137)
             echo "FAILED: the stress program under ThreadSanitizer did not finish $QV_TSAN_REPEATS repeats within $QV_TSAN_TIMEOUT s (QV_TSAN_TIMEOUT) and was stopped." ;;
        *)   echo "FAILED: the stress program under ThreadSanitizer exited with status $status (a failed check or a crash; see above)." ;;
    esac

    return $status
}

qv_stage "stress program under thread sanitizer" qv_run_stress
