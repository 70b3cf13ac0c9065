#!/usr/bin/env bash
# End to end under a virtual X display: the notice that the default preset needs a newer
# program opens inside the app's own window, not in a window of its own; a click on its
# "Ignore" button gets back to the file manager, which then goes on verifying the preset (a
# log line says so) and the notice is gone. Screenshots of both moments are written into the
# given folder. Runs with its own empty HOME, past the first start's welcome.
set -u
app="$1"
shots="${2:-$(pwd)}"

# A display of its own, so that no other window (another test's app) covers the one looked at.
if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1600x1000x24" bash "$0" "$app" "$shots"
fi

# The real ImageMagick, not a stand-in earlier on the PATH.
convert=/usr/bin/convert
import=/usr/bin/import
for tool in xdotool "$convert" "$import"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

home="$(mktemp -d)"
pid=""
cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -INT "$pid"
        sleep 1
        kill -KILL "$pid" 2>/dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home"
unset XDG_CONFIG_HOME
mkdir -p "$shots"
shots="$(cd "$shots" && pwd)"
cd "$home" || exit 1

settings="$HOME/.config/Quorvantelisk"
bundle="$settings/Sample Libraries/Basic Piano.qvbundle"
mkdir -p "$bundle/Samples"
cat > "$settings/Quorvantelisk.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="dontQueryForUpdate" val="1"/>
</PROPERTIES>
XML
cat > "$bundle/Basic Piano.qvpreset" <<'XML'
<Quorvantelisk minVersion="1.39"><groups><group><sample path="Samples/missing.wav" loNote="0" hiNote="127" rootNote="60"/></group></groups></Quorvantelisk>
XML

fail()
{
    echo "FAIL: $*"
    cat "$settings"/QVLog_*.log 2>/dev/null | tail -n 20
    exit 1
}

log_has()
{
    grep -q -- "$1" "$settings"/QVLog_*.log 2>/dev/null
}

# Runs the check ($2 and on, a command) every 0.2 s until it succeeds, for at most $1
# seconds: a loaded machine may take a while to show what a step did.
wait_for()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

stop_app()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -INT "$pid"
        sleep 1
        kill -KILL "$pid" 2>/dev/null
    fi
    pid=""
}

# Whether the notice's own grey (0x4c4c4c, nearly opaque over the dimmed window) fills the
# spot above its first line, at its right end where no text reaches.
is_notice_grey()
{
    local pixel
    pixel="$("$convert" "$1" -crop "1x1+$((dialog_x + 340))+$((dialog_y + 10))" +repage txt:- | tail -n 1 \
             | grep -o '#[0-9A-Fa-f]\{6\}')"
    [ -n "$pixel" ] || return 1
    local r=$((16#${pixel:1:2})) g=$((16#${pixel:3:2})) b=$((16#${pixel:5:2}))
    for c in $r $g $b; do
        [ $c -ge $((0x44)) ] && [ $c -le $((0x50)) ] || return 1
    done
    [ $r -eq $g ] && [ $g -eq $b ]
}

attempt()
{
    "$app" &
    pid=$!

    window="$(timeout 180 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quorvantelisk$' | head -n 1)"
    [ -n "$window" ] || fail "the app's window did not appear"

    # The notice comes once the preset has loaded and the file manager's timer verifies it.
    wait_for 60 log_has "Initial sampling loading complete." || fail "the preset did not load"

    eval "$(xdotool getwindowgeometry --shell "$window")"

    # The editor (812 x 375) fills the bottom of the window under its title bar; the notice
    # (350 x 160, dark grey) is centred in it over the loading dialog, "Download" at (20, 105)
    # and "Ignore" at (185, 105) inside it, both 145 x 30.
    editor_x=$X
    editor_y=$((Y + HEIGHT - 375))
    dialog_x=$((editor_x + 231))
    dialog_y=$((editor_y + 107))

    shown=""
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        "$import" -window root "$shots/app-version-question.png"
        is_notice_grey "$shots/app-version-question.png" && { shown=1; break; }
        sleep 0.25
    done
    [ -n "$shown" ] || { stop_app; return 2; }

    windows="$(xdotool search --onlyvisible --pid "$pid" | wc -l)"
    [ "$windows" -eq 1 ] || fail "the app shows $windows windows, expected its one window"

    log_has "samples missing" && fail "the file manager went on before the notice was answered"

    xdotool mousemove "$((dialog_x + 185 + 72))" "$((dialog_y + 105 + 15))" click 1

    wait_for 30 log_has "At the end of verifyPreset(), there were still" || fail "the answer did not reach the file manager"

    notice_gone()
    {
        "$import" -window root "$shots/app-version-question-answered.png"
        ! is_notice_grey "$shots/app-version-question-answered.png"
    }
    wait_for 60 notice_gone || fail "the notice is still shown after the answer"

    return 0
}

# The notice should come from the file manager's or the editor's timer once the samples have
# loaded; a run that shows none within its time (a very busy machine) is tried again.
for try in 1 2 3; do
    rm -f "$settings"/QVLog_*.log
    attempt
    result=$?
    [ $result -eq 0 ] && { echo "the notice opened in the window and its answer got back"; exit 0; }
    echo "try $try: no notice appeared"
done
fail "no minimum-version notice is shown in the window"
