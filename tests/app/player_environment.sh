# Shared by the player's end-to-end check and its CPU measurement (sourced, not run): the
# settings of a first start already past its welcome, a generated one-zone sine preset, and a
# JACK server on the dummy driver chosen in the saved audio set-up.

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
# the settings folder $1 open it. The JACK library keeps its metadata under the default
# server's name, so the server runs under that name; a lock keeps two runs from sharing or
# stopping one server. Returns 1 when the server does not start.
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
    exec 9> "/tmp/quorvantelisk-player-jack-$(id -u).lock"
    flock -w 150 9 || { echo "another run holds the JACK server"; return 1; }
    JACK_NO_AUDIO_RESERVATION=1 jackd -r -d dummy -r 48000 -p 256 > "$2" 2>&1 &
    jack_pid=$!
    sleep 1.5
    kill -0 "$jack_pid" 2>/dev/null || { cat "$2"; return 1; }
}
