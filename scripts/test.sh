#!/usr/bin/env bash
# Installs what is missing, builds the test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it, then builds and runs it again in Release, with the
# benchmarks (built, not run).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

cmake -S "$QV_ROOT" -B "$QV_ROOT/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
      -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
cmake --build "$QV_ROOT/build/test" -j "$QV_JOBS"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Tests that need an X display get a private one when the session has none.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1600x1000x24")
fi
"${runner[@]}" ctest --test-dir "$QV_ROOT/build/test" -j "$QV_JOBS" --output-on-failure

# The same suite again in Release: the optimiser and the absence of the sanitizer's
# quarantine change timing and memory reuse, which some faults only show there.
cmake -S "$QV_ROOT" -B "$QV_ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON
cmake --build "$QV_ROOT/build/release" -j "$QV_JOBS"
"${runner[@]}" ctest --test-dir "$QV_ROOT/build/release" -j "$QV_JOBS" --output-on-failure
