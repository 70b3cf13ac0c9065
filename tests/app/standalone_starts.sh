#!/usr/bin/env bash
# The stand-alone app must start under a virtual X display with no sound card, show its
# window, stay up, and shut down cleanly on SIGINT. Runs with its own HOME and no session bus.
set -u
app="$1"
command -v xdotool >/dev/null || { echo "missing xdotool (scripts/setup.sh installs it)"; exit 1; }

# A display of its own, whatever display the caller has: a shared one may go away or fill
# with other tests' windows.
if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1600x1000x24" bash "$0" "$app"
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_CONFIG_HOME
export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-session-bus"
cd "$home" || exit 1

# The store is looked for on a closed port of this machine, should the app stay up
# long enough to ask it.
mkdir -p "$HOME/.config/Quorvantelisk"
cat > "$HOME/.config/Quorvantelisk/Quorvantelisk.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="storeServiceUrl" val="http://127.0.0.1:9/store"/>
  <VALUE name="storeWebsiteUrl" val="http://127.0.0.1:9"/>
  <VALUE name="updateCheckUrl" val="http://127.0.0.1:9/versions"/>
</PROPERTIES>
XML

run()
{
    "$app" &
    local pid=$!

    # A sanitizer build on a busy machine can take many seconds before it reaches its own
    # code. Until the app has installed its SIGINT handler the signal is ignored (a
    # background job of a script inherits that), so it is sent only once the window is up.
    local window
    window="$(timeout 180 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quorvantelisk$' | head -n 1)"
    if [ -z "$window" ]; then
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid"
            echo "the app's window did not appear"
        else
            wait "$pid"
            echo "the app exited early with status $?"
        fi
        return 1
    fi

    sleep 3
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "the app exited early with status $?"
        return 1
    fi
    kill -INT "$pid"
    local waited=0
    while kill -0 "$pid" 2>/dev/null && [ $waited -lt 60 ]; do
        sleep 0.5
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        echo "the app did not shut down after SIGINT"
        return 1
    fi
    wait "$pid"
    local status=$?
    [ $status -eq 0 ] || { echo "the app exited with status $status after SIGINT"; return 1; }

    ls "$HOME"/.config/Quorvantelisk/QVLog_*.log >/dev/null 2>&1 || { echo "no log file was written"; return 1; }
    return 0
}

run
