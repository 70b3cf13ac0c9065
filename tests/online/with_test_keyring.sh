#!/usr/bin/env bash
# Runs the secret-store tests of the test binary inside a private D-Bus session with a
# freshly unlocked GNOME keyring in a temporary HOME, so they never touch the user's own
# keyring. Exits 77 (reported by ctest as skipped, with the reason below) when the session
# or the keyring daemon cannot be started here.
set -u
binary="$1"

if [ "${2:-}" != "--inside" ]; then
    for tool in dbus-run-session gnome-keyring-daemon; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it); the secret-store test did not run."
            exit 77
        fi
    done

    home="$(mktemp -d)"
    trap 'rm -rf "$home"' EXIT
    export HOME="$home"
    unset XDG_CONFIG_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS

    dbus-run-session -- bash "$0" "$binary" --inside
    exit $?
fi

if ! printf 'qv-test-keyring' | gnome-keyring-daemon --unlock >/dev/null 2>"$HOME/keyring.log"; then
    echo "SKIPPED: gnome-keyring-daemon could not start in this environment; the secret-store test did not run."
    cat "$HOME/keyring.log"
    exit 77
fi

output="$(QV_TEST_SECRET_SERVICE=1 "$binary" --gtest_filter='QVSecretServiceTokenStoreTest.*' 2>&1)"
status=$?
echo "$output"
[ $status -eq 0 ] || exit $status

# A run in which every test was skipped, or none was found, must not count as a pass.
if ! echo "$output" | grep -q '^\[  PASSED  \] [1-9]' || echo "$output" | grep -q '^\[  SKIPPED \]'; then
    echo "FAILED: the secret-store tests did not run."
    exit 1
fi
