#!/usr/bin/env bash
# own_display.sh [-a] [-s "Xvfb arguments"] command [argument ...]
#
# Runs the command on a private virtual X display (Xvfb) with its own authorisation cookie, as
# xvfb-run -a does, and ends the server afterwards; exits with the command's status.
#
# A display number counts as ours only once the server answers a client holding our cookie.
# A number can look free here (no lock file in /tmp) and still be taken: by another X server
# on this machine that listens on the abstract socket of that number only, or by a run that
# picked the same number a moment earlier. Then the server fails to start or clients reach the
# other server. Whenever the server does not answer in time, this says so and tries another
# number; it gives up after QV_DISPLAY_TRIES numbers (10 by default).
set -u

server_args=""
while [ $# -gt 0 ]; do
    case "$1" in
        -a) shift ;;
        -s) server_args="$2"; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-a] [-s \"Xvfb arguments\"] command [argument ...]" >&2; exit 2; }

# A JACK server name of its own as well: the app finds no server another check or another
# run started (a check that expects no audio device would find one under the default name),
# and a server this command starts under that name is seen by nobody else.
export JACK_DEFAULT_SERVER="qv-check-$$"

for tool in Xvfb xauth xdpyinfo mcookie; do
    command -v "$tool" >/dev/null || { echo "own_display: missing $tool (scripts/test.sh installs it)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/qv-display.XXXXXX")"
authority="$work/Xauthority"
touch "$authority"
server_pid=""

stop_server()
{
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    server_pid=""
}

trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Whether anything on this machine already holds display $1: its lock file, its socket file
# or its abstract socket (which a server in another file-system view can hold).
display_taken()
{
    [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] || grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix 2>/dev/null
}

server_answers()
{
    DISPLAY=":$1" XAUTHORITY="$authority" xdpyinfo >/dev/null 2>&1
}

# Runs side by side start at different numbers, so that they seldom try the same one.
number="${QV_DISPLAY_FIRST:-$((100 + (RANDOM + $$) % 800))}"
tries="${QV_DISPLAY_TRIES:-10}"
deadline_seconds="${QV_DISPLAY_WAIT:-30}"
display=""

for ((attempt = 1; attempt <= tries; ++attempt)); do
    while display_taken "$number"; do
        number=$((number + 1))
    done

    xauth -f "$authority" add ":$number" . "$(mcookie)" 2>/dev/null
    # The server signals its parent with SIGUSR1 once it accepts clients, when it starts with
    # that signal ignored. -nopn: a server that cannot listen on every socket of its number
    # (another server holds the abstract one) exits instead of running where clients do not
    # reach it. -noreset: the answer below is the last client for now; without it the server
    # would start over (keymaps and all) as it goes.
    ready=""
    trap 'ready=1' USR1
    # shellcheck disable=SC2086
    (trap '' USR1; exec Xvfb ":$number" -nolisten tcp -nopn -noreset -auth "$authority" $server_args > "$work/server.log" 2>&1) &
    server_pid=$!

    deadline=$((SECONDS + deadline_seconds))
    reason=""
    until [ -n "$ready" ]; do
        if ! kill -0 "$server_pid" 2>/dev/null; then
            reason="its X server exited ($(grep -m 1 '^(EE) .*[a-z]' "$work/server.log" | cut -c 6-))"
            break
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            reason="its X server did not start within $deadline_seconds s"
            break
        fi
        sleep 0.05
    done
    trap - USR1

    if [ -z "$reason" ] && ! server_answers "$number"; then
        reason="its X server does not answer a client with this run's cookie"
    fi

    if [ -z "$reason" ]; then
        display=":$number"
        break
    fi

    echo "own_display: display :$number cannot be used: $reason; trying another display number." >&2
    stop_server
    xauth -f "$authority" remove ":$number" 2>/dev/null
    number=$((number + 1 + RANDOM % 16))
done

if [ -z "$display" ]; then
    echo "own_display: no X display could be started in $tries tries." >&2
    exit 1
fi

DISPLAY="$display" XAUTHORITY="$authority" "$@"
status=$?
exit $status
