#!/usr/bin/env bash
# End to end under a virtual X display: the file manager's question (a preset that needs a
# newer program) opens inside the app's own window, not in a window of its own; a click on
# its "Ignore" button gets the answer back to the file manager, which then goes on verifying
# the preset (a log line says so) and the dialog is gone. Screenshots of both moments are
# written into the given folder. Runs with its own empty HOME.
set -u
app="$1"
shots="${2:-$(pwd)}"

# A display of its own, so that no other window (another test's app) covers the one looked at.
if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$app" "$shots"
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

settings="$HOME/.config/Quorvantelisk"
bundle="$settings/Sample Libraries/Basic Piano.qvbundle"
mkdir -p "$bundle/Samples"
cat > "$settings/Quorvantelisk.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
</PROPERTIES>
XML
cat > "$bundle/Basic Piano.qvpreset" <<'XML'
<Quorvantelisk minVersion="99.0.0"><groups><group><sample path="Samples/missing.wav" loNote="0" hiNote="127" rootNote="60"/></group></groups></Quorvantelisk>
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

stop_app()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -INT "$pid"
        sleep 1
        kill -KILL "$pid" 2>/dev/null
    fi
    pid=""
}

attempt()
{
    "$app" &
    pid=$!

    window="$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quorvantelisk$' | head -n 1)"
    [ -n "$window" ] || fail "the app's window did not appear"

    # The question comes once the preset has loaded and the file manager's timer verifies it.
    for _ in $(seq 1 100); do
        log_has "Initial sampling loading complete." && break
        sleep 0.2
    done
    log_has "Initial sampling loading complete." || fail "the preset did not load"

    eval "$(xdotool getwindowgeometry --shell "$window")"

    # The editor (1000 x 660) fills the bottom of the window under its title bar; the question
    # (350 x 160) is centred in it, its buttons in the row 120 to 150 pixels below its top,
    # "Download" (filled white) on the right and "Ignore" to its left.
    editor_x=$X
    editor_y=$((Y + HEIGHT - 660))
    dialog_x=$((editor_x + 325))
    dialog_y=$((editor_y + 250))
    row_y=$((dialog_y + 122))

    first_white=""
    local deadline=$((SECONDS + 15))
    while [ $SECONDS -lt $deadline ]; do
        "$import" -window root "$shots/app-version-question.png"
        first_white="$("$convert" "$shots/app-version-question.png" -crop "350x1+${dialog_x}+${row_y}" +repage txt:- \
                       | grep -m 1 -i '#FFFFFF' | cut -d, -f1)"
        [ -n "$first_white" ] && break
        sleep 0.25
    done
    [ -n "$first_white" ] || { stop_app; return 2; }

    windows="$(xdotool search --onlyvisible --pid "$pid" | wc -l)"
    [ "$windows" -eq 1 ] || fail "the app shows $windows windows, expected its one window"

    log_has "samples missing" && fail "the file manager went on before the question was answered"

    xdotool mousemove "$((dialog_x + first_white - 28))" "$((dialog_y + 135))" click 1

    for _ in $(seq 1 50); do
        log_has "samples missing" && break
        sleep 0.1
    done
    log_has "At the end of verifyPreset(), there were still" || fail "the answer did not reach the file manager"

    sleep 0.5
    "$import" -window root "$shots/app-version-question-answered.png"
    centre="$("$convert" "$shots/app-version-question-answered.png" -crop "1x1+$((dialog_x + 175))+$((dialog_y + 80))" +repage txt:- \
              | tail -n 1)"
    echo "$centre" | grep -qi '#1E1F22' || fail "the question is still shown after the answer: $centre"

    return 0
}

# The file manager verifies a preset from a timer tick that may come while the samples are
# still loading (on a busy machine); then nothing asks until the main view, which this build
# does not have yet, does. Such a run shows no question: it is tried again.
for try in 1 2 3; do
    rm -f "$settings"/QVLog_*.log
    attempt
    result=$?
    [ $result -eq 0 ] && { echo "the question opened in the window and its answer got back"; exit 0; }
    echo "try $try: no question appeared"
done
fail "no question dialog is shown in the window"
