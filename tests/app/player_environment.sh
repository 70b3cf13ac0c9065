# Shared by the player's end-to-end check and its CPU measurement (sourced, not run): the
# settings of a first start already past its welcome, a generated one-zone sine preset, and a
# JACK server on the dummy driver chosen in the saved audio set-up.

player_environment_folder="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The instrument settings file in the settings folder $1, with detailed logging.
player_write_settings()
{
    mkdir -p "$1"
    cat > "$1/Quorvantelisk.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="dontQueryForUpdate" val="1"/>
</PROPERTIES>
XML
}

# $1/Sine.qvpreset over all keys, its sample a 440 Hz sine of $2 seconds.
player_write_sine_preset()
{
    mkdir -p "$1/Samples"
    sox -q -n -r 48000 -c 2 -b 16 "$1/Samples/sine.wav" synth "$2" sine 440 vol 0.5
    cat > "$1/Sine.qvpreset" <<'XML'
<Quorvantelisk><groups><group><sample path="Samples/sine.wav" loNote="0" hiNote="127" rootNote="69"/></group></groups></Quorvantelisk>
XML
}

# Starts a JACK server on the dummy driver (jack_pid; its output in $2) and makes the app in
# the settings folder $1 open it. The server takes the name own_display.sh gave this check
# (JACK_DEFAULT_SERVER), which the app and the readiness test ask for: checks beside it, in
# this run or another, neither see nor stop it. Returns 1 when the server does not start.
player_start_jack()
{
    cat > "$1/QuorvanteliskStandalone.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML
    [ -n "${JACK_DEFAULT_SERVER:-}" ] || export JACK_DEFAULT_SERVER="qv-check-$$"
    JACK_NO_AUDIO_RESERVATION=1 jackd -n "$JACK_DEFAULT_SERVER" -r -t 10000 -d dummy -r 48000 -p 256 > "$2" 2>&1 &
    jack_pid=$!

    # Ready once a client is answered and the driver's ports are there (asked through the JACK
    # library, so whichever JACK is installed); an app started earlier finds no server.
    player_wait_for 30 player_jack_ready || { echo "the JACK server did not start:"; cat "$2"; return 1; }
}

player_jack_ready()
{
    kill -0 "$jack_pid" 2>/dev/null || return 2
    python3 "$player_environment_folder/jack_ready.py" 2>/dev/null
}

# Runs the check ($2 and on, a command) every 0.2 s until it succeeds, for at most $1
# seconds: a loaded machine may take a while to show what a step did. Fails when it never does.
player_wait_for()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# Waits (at most $1 seconds) until the app's window looks the same on two screenshots taken
# 0.3 s apart: a screen the app just switched to has been laid out, drawn and given the keys,
# and the next key goes to it.
player_wait_still()
{
    local deadline=$((SECONDS + $1)) previous="$HOME/still-previous.png" current="$HOME/still-current.png"
    "$import" -window "$window" "$previous" 2>/dev/null
    while [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.3
        "$import" -window "$window" "$current" 2>/dev/null
        "$convert" "$previous" "$current" -compose difference -composite -format '%[fx:maxima]' info: 2>/dev/null | grep -qx 0 \
            && return 0
        mv "$current" "$previous"
    done
    return 1
}

# --- The app's life in an end-to-end check. The caller sets app, settings and home and keeps
# pid and jack_pid empty until it starts something.

player_stop_app()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -INT "$pid"
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
    fi
    pid=""
}

player_cleanup()
{
    player_stop_app
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2>/dev/null
        wait "$jack_pid" 2>/dev/null
    fi
    rm -rf "$home"
}

player_fail()
{
    echo "FAIL: $*"
    cat "$settings"/QVLog_*.log 2>/dev/null | tail -n 20
    exit 1
}

player_log_has()
{
    grep -q -- "$1" "$settings"/QVLog_*.log 2>/dev/null
}

# Starts the app on the preset file $1 and waits for it to load; sets editor_x and editor_y,
# the editor's top-left corner on the screen (it fills the window under the title bar).
player_start_app()
{
    rm -f "$settings"/QVLog_*.log
    "$app" "$1" &
    pid=$!

    # A search asks about every window it lists; the app makes and drops a window of its own
    # while it starts, and xdotool dies of the error when it asks about that one: the search
    # is repeated rather than waited on with --sync.
    player_app_window()
    {
        window="$(xdotool search --onlyvisible --pid "$pid" --name '^Quorvantelisk$' 2>/dev/null | head -n 1)"
        [ -n "$window" ]
    }
    player_wait_for 180 player_app_window || player_fail "the app's window did not appear"

    player_wait_for 60 player_log_has "Initial sampling loading complete." || player_fail "the preset did not load"

    # The window takes the preset's size on the message thread after the load: its place is
    # read once it holds still.
    local geometry="" previous
    for _ in $(seq 1 100); do
        previous="$geometry"
        sleep 0.3
        geometry="$(xdotool getwindowgeometry --shell "$window")"
        [ "$geometry" = "$previous" ] && break
    done

    eval "$geometry"
    editor_x=$X
    editor_y=$((Y + HEIGHT - 375))

    # A slow first paint (a debug build draws its background texture for a while) leaves the
    # window black: a click then lands before the editor can take it.
    player_window_drawn()
    {
        "$import" -window root "$HOME/drawn.png" 2>/dev/null
        [ "$(player_pixel "$HOME/drawn.png" $((editor_x + 406)) $((editor_y + 100)))" != "#000000" ]
    }
    player_wait_for 60 player_window_drawn || player_fail "the app's window was never drawn"
    player_wait_still 10
}

# The pure-white pixels of the meter (editor 615..629 x 0..49) on the screenshot $1: its bars
# are half-transparent white while silent and opaque white from the bottom up while something
# sounds. The window's frame may shift the editor by a few pixels, so a slightly larger area
# is searched (the neighbouring fields' texts are further away).
player_white_in_meter()
{
    /usr/bin/convert "$1" -crop "24x58+$((editor_x + 610))+$((editor_y - 4))" +repage txt:- | grep -c '#FFFFFF'
}

# The start of every player script after it runs under its own display: the tools it needs
# ($2 and on, besides xdotool, sox and ImageMagick), an empty HOME of its own removed at exit,
# the screenshot folder $1 and the settings of a first start in $settings.
player_prepare()
{
    shots="$1"
    shift
    convert=/usr/bin/convert
    import=/usr/bin/import
    local tool
    for tool in xdotool sox python3 "$convert" "$import" "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
    done

    home="$(mktemp -d)"
    pid=""
    jack_pid=""
    trap player_cleanup EXIT
    export HOME="$home"
    unset XDG_CONFIG_HOME
    mkdir -p "$shots"
    shots="$(cd "$shots" && pwd)"
    [ -e "${app:-}" ] && app="$(realpath "$app")"
    # The app and the tools write relative paths into the working folder: one of its own,
    # so that no other run sees them.
    cd "$home" || exit 1

    settings="$HOME/.config/Quorvantelisk"
    player_write_settings "$settings"
}

# The colour of one pixel of a screenshot $1 at ($2, $3), as #RRGGBB.
player_pixel()
{
    "$convert" "$1" -crop "1x1+$2+$3" +repage txt:- | tail -n 1 | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1
}
