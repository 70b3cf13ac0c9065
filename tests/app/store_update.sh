#!/usr/bin/env bash
# End to end under a virtual 1920 x 1080 display, with its own empty HOME signed in to a stub
# of the store on this machine (qv-store-stub serving a folder) and a private JACK server on
# the dummy driver:
#  1. the store offers "Pads" 1.3.0: its tile's DOWNLOAD installs the library and loads it;
#  2. the store offers 1.4.0, whose archive still carries the QVLibraryInfo.xml of 1.3.0 (a
#     product packed in haste); with Pads playing, UPDATE TO v1.4.0 installs it: the library
#     folder holds the new version alone, the database records it once at 1.4.0, the player
#     shows Pads from the new copy and it sounds (the meter lights while a key is held).
# Screenshots go into the given folder.
set -u
app="$1"
stub="$2"
shots="${3:-$(pwd)}"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$(dirname "$0")/own_display.sh" -s "-screen 0 1920x1080x24" bash "$0" "$app" "$stub" "$shots"
fi

source "$(dirname "$0")/player_environment.sh"
player_prepare "$shots" jackd gzip sqlite3

stub_pid=""
store_cleanup()
{
    [ -n "$stub_pid" ] && kill "$stub_pid" 2>/dev/null && wait "$stub_pid" 2>/dev/null
    player_cleanup
}
trap store_cleanup EXIT

# --- The store: a folder served as it is, read again at every request.
site="$HOME/site"
mkdir -p "$site/store/api/products/8" "$site/files"
# Appended to, so that a check can empty the log while the stub writes.
"$stub" serve "$site" "$HOME/stub.port" >> "$HOME/stub.log" 2>&1 &
stub_pid=$!
for _ in $(seq 1 100); do [ -s "$HOME/stub.port" ] && break; sleep 0.1; done
[ -s "$HOME/stub.port" ] || player_fail "the store stub did not start"
store="http://127.0.0.1:$(cat "$HOME/stub.port")"

convert -size 256x256 xc:'#3366cc' "$site/files/pads.png"

# offer_pads <catalogue version> <version in the archive's QVLibraryInfo.xml> <tone in Hz>
offer_pads()
{
    local build="$HOME/build-$1"
    mkdir -p "$build/Pads/Samples"
    cat > "$build/Pads/QVLibraryInfo.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<QuorvanteliskLibraryInfo name="Pads" productId="8" version="$2"/>
XML
    sox -q -n -r 48000 -c 2 -b 16 "$build/Pads/Samples/pad-$3.wav" synth 20 sine "$3" vol 0.5
    cat > "$build/Pads/Pads.qvpreset" <<XML
<Quorvantelisk><groups><group><sample path="Samples/pad-$3.wav" loNote="0" hiNote="127" rootNote="69"/></group></groups></Quorvantelisk>
XML
    "$stub" zip "$build" "$site/files/Pads-$1.zip" || player_fail "the archive of Pads $1 could not be made"

    cat > "$site/store/product_catalog.json" <<JSON
[{"id":8,"title":"Pads","version":"$1","price":"\$10","price_raw":10,"publisher_name":"Stub Sounds",
  "short_description":"Warm pads","thumbnail":"$store/files/pads.png"}]
JSON
    gzip -c "$site/store/product_catalog.json" > "$site/store/product_catalog.json.gz"
    echo "{\"url\":\"$store/files/Pads-$1.zip\"}" > "$site/store/api/products/8/download-url"
}

# Signed in from an earlier run: the store's address, and a token far from expiring.
write_store_settings()
{
    cat > "$settings/Quorvantelisk.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="dontQueryForUpdate" val="1"/>
  <VALUE name="storeServiceUrl" val="$store/store"/>
  <VALUE name="storeWebsiteUrl" val="$store"/>
  <VALUE name="loginEmail" val="player@example.com"/>
  <VALUE name="loginJwtToken" val="stub-token"/>
  <VALUE name="loginJwtExpiresAt" val="4102444800000"/>
</PROPERTIES>
XML
}

library="$settings/Sample Libraries"
database="$settings/SampleLibrary.db"

# Starts the app (on the file $1 when given) and waits for its window; sets editor_x/editor_y.
start_app()
{
    rm -f "$settings"/QVLog_*.log
    "$app" "$@" &
    pid=$!
    window="$(timeout 180 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quorvantelisk$' | head -n 1)"
    [ -n "$window" ] || player_fail "the app's window did not appear"
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    editor_x=$X
    editor_y=$((Y + HEIGHT - 375))
}

# Waits until the log has a line with $1 (at most $2 tenths of a second).
wait_for_log()
{
    for _ in $(seq 1 "$2"); do
        player_log_has "$1" && return 0
        sleep 0.1
    done
    return 1
}

# Waits until the stub has served the path $1.
wait_for_request()
{
    for _ in $(seq 1 "$2"); do
        grep -q -- " $1\$" "$HOME/stub.log" && return 0
        sleep 0.1
    done
    return 1
}

# BROWSE (again, until the player has let go of its loading dialog), then the store's first
# tile, then the detail dialog's action button.
open_store_and_press_action()
{
    local name="$1"
    local grown=0
    for _ in $(seq 1 10); do
        xdotool mousemove $((editor_x + 120)) $((editor_y + 25)) click 1
        for _ in $(seq 1 20); do
            sleep 0.1
            eval "$(xdotool getwindowgeometry --shell "$window")"
            [ "$HEIGHT" -ge 627 ] && { grown=1; break; }
        done
        [ "$grown" -eq 1 ] && break
    done
    [ "$grown" -eq 1 ] || player_fail "BROWSE did not open the library screen"
    editor_x=$X
    editor_y=$((Y + HEIGHT - 627))

    # The product's tile shows once its picture has come.
    for _ in $(seq 1 100); do
        sleep 0.1
        "$import" -window root "$shots/store-$name-page.png"
        [ "$(player_pixel "$shots/store-$name-page.png" $((editor_x + 100)) $((editor_y + 200)))" = "#3366CC" ] && break
    done
    [ "$(player_pixel "$shots/store-$name-page.png" $((editor_x + 100)) $((editor_y + 200)))" = "#3366CC" ] \
        || player_fail "the store's page shows no tile for Pads"

    # The first tile's picture (editor 28..205 x 133..310).
    xdotool mousemove $((editor_x + 100)) $((editor_y + 200)) click 1
    detail_shown()
    {
        "$import" -window root "$shots/store-$name-detail.png"
        [ "$(player_pixel "$shots/store-$name-detail.png" $((editor_x + 130)) $((editor_y + 461)))" = "#737373" ]
    }
    # A loaded machine may take seconds to open the dialog: a click before its button is
    # there lands on the page behind it.
    player_wait_for 60 detail_shown || player_fail "the product's detail dialog shows no action button"

    # The detail dialog's action button, under its picture (editor 110..395 x 444..478).
    : > "$HOME/stub.log"
    xdotool mousemove $((editor_x + 192)) $((editor_y + 461)) click 1
}

key_x() { echo $((editor_x + 60 + 580)); }
key_y() { echo $((editor_y + 265 + 90)); }

# The meter lights while a key of the on-screen keyboard is held.
check_plays()
{
    xdotool mousemove "$(key_x)" "$(key_y)" mousedown 1
    local lit=0
    for _ in $(seq 1 20); do
        sleep 0.2
        "$import" -window root "$shots/$1"
        lit="$(player_white_in_meter "$shots/$1")"
        [ "$lit" -ge 16 ] && break
    done
    xdotool mouseup 1
    [ "$lit" -ge 16 ] || player_fail "the meter stayed dark while a key was held ($lit white pixels)"
}

player_start_jack "$settings" "$HOME/jackd.log" || player_fail "the JACK server did not start"
write_store_settings

# --- 1. Pads 1.3.0 is downloaded and loads.
offer_pads 1.3.0 1.3.0 220
start_app
open_store_and_press_action download
wait_for_request /files/Pads-1.3.0.zip 150 || player_fail "DOWNLOAD did not fetch the archive"
wait_for_log "Initial sampling loading complete." 300 || player_fail "the downloaded library did not load"
sleep 1
[ -f "$library/Pads.qvbundle/Samples/pad-220.wav" ] || player_fail "Pads 1.3.0 is not in the library folder"
player_stop_app

# --- 2. The store offers 1.4.0; its archive still says 1.3.0. Pads plays while it updates.
offer_pads 1.4.0 1.3.0 440
start_app "$library/Pads.qvbundle/Pads.qvpreset"
wait_for_log "Initial sampling loading complete." 300 || player_fail "Pads 1.3.0 did not load"
open_store_and_press_action update
wait_for_request /files/Pads-1.4.0.zip 150 || player_fail "UPDATE did not fetch the archive"
for _ in $(seq 1 300); do
    [ -f "$library/Pads.qvbundle/Samples/pad-440.wav" ] && [ ! -e "$library/Pads (2).qvbundle" ] && break
    sleep 0.1
done
sleep 2
"$import" -window root "$shots/store-updated-player.png"

tree="$(cd "$library" && find . | sort | tr '\n' ' ')"
[ "$tree" = ". ./Pads.qvbundle ./Pads.qvbundle/Pads.qvpreset ./Pads.qvbundle/QVLibraryInfo.xml ./Pads.qvbundle/Samples ./Pads.qvbundle/Samples/pad-440.wav " ] \
    || player_fail "the library folder holds: $tree"
rows="$(sqlite3 "$database" "select version from sample_libraries where product_id = '8';" 2>&1)"
[ "$rows" = "1.4.0" ] || player_fail "the database records Pads as: $rows"
grep -q 'version="1.4.0"' "$library/Pads.qvbundle/QVLibraryInfo.xml" || player_fail "the library's information file does not say 1.4.0"
player_log_has "pad-440.wav" || player_fail "the player did not load the new copy's sample"

# Back in the player (the dialog returns there), Pads sounds.
eval "$(xdotool getwindowgeometry --shell "$window")"
editor_x=$X
editor_y=$((Y + HEIGHT - 375))
check_plays store-updated-playing.png
echo "the update keeps the new library and plays it"
player_stop_app
exit 0
