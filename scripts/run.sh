#!/usr/bin/env bash
# Installs what building and running the app need where it is missing, builds the
# stand-alone app in Release and starts it. Any arguments are files for the app to open.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# shellcheck disable=SC2046
qv_install_missing_packages "${QV_BUILD_PACKAGES[@]}" $(qv_jack_packages dev)

# Our sources compile in batches over one precompiled JUCE header, as the test command's trees
# do: a first build takes a fraction of the time file by file takes, and an edit later
# recompiles only its own batch.
cmake -S "$QV_ROOT" -B "$QV_ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_UNITY=ON \
      -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
cmake --build "$QV_ROOT/build/release" -j "$QV_JOBS" --target Quorvantelisk_Standalone

exec "$QV_ROOT/build/release/Quorvantelisk_artefacts/Release/Standalone/Quorvantelisk" "$@"
