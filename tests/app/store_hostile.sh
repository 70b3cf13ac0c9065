#!/usr/bin/env bash
# End to end under a virtual 1920 x 1080 display, with its own empty HOME, against a stub of
# the store on this machine (qv-store-stub serving a folder) that answers with hostile data:
# a compressed catalogue nested 100,000 levels deep, then a plain one whose products show a
# damaged PNG (the PNG signature and 64 zero bytes), the endless file:///dev/zero and a
# picture dripping 200 bytes a second as their thumbnails, and a damaged picture in a
# description. The store page and the first product's detail dialog are opened; the program
# stays alive, its window keeps answering, its memory stays small, and the log says what was
# not shown. Screenshots go into the given folder.
set -u
app="$1"
stub="$(realpath "$2")"
shots="${3:-$(pwd)}"
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${QV_OWN_DISPLAY:-}" ]; then
    QV_OWN_DISPLAY=1 exec bash "$here/own_display.sh" -s "-screen 0 1920x1080x24" bash "$here/store_hostile.sh" "$app" "$stub" "$shots"
fi

source "$here/player_environment.sh"
player_prepare "$shots" gzip
answers="$here/window_answers.py"

stub_pid=""
hostile_cleanup()
{
    [ -n "$stub_pid" ] && kill "$stub_pid" 2>/dev/null && wait "$stub_pid" 2>/dev/null
    player_cleanup
}
trap hostile_cleanup EXIT

# --- The store: a folder served as it is.
site="$HOME/site"
mkdir -p "$site/store" "$site/files"
"$stub" serve "$site" "$HOME/stub.port" >> "$HOME/stub.log" 2>&1 &
stub_pid=$!
for _ in $(seq 1 100); do [ -s "$HOME/stub.port" ] && break; sleep 0.1; done
[ -s "$HOME/stub.port" ] || player_fail "the store stub did not start"
store="http://127.0.0.1:$(cat "$HOME/stub.port")"

python3 -c "import sys; sys.stdout.write('[' * 100000 + ']' * 100000)" | gzip -c > "$site/store/product_catalog.json.gz"
printf '\x89PNG\r\n\x1a\n' > "$site/files/broken.png"
head -c 64 /dev/zero >> "$site/files/broken.png"
convert -size 64x64 xc:gray +noise Random "$site/files/noise.png"
head -c 2000 "$site/files/noise.png" > "$site/files/cut.png"
cp "$site/files/noise.png" "$site/files/drip.png"
echo "drip 200" > "$site/files/drip.png.qvstub"

cat > "$site/store/product_catalog.json" <<JSON
[{"id":1,"title":"Broken","version":"1.0.0","sort_order":1,"publisher_name":"Hostile","thumbnail":"$store/files/broken.png",
  "short_description":"A damaged picture","long_description_markdown":"# Broken\\n\\n![cut]($store/files/cut.png)\\n\\nText after it."},
 {"id":2,"title":"Zero","version":"1.0.0","sort_order":2,"thumbnail":"file:///dev/zero"},
 {"id":3,"title":"Drip","version":"1.0.0","sort_order":3,"thumbnail":"$store/files/drip.png"}]
JSON

cat > "$settings/Quorvantelisk.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="detailedLoggingEnabled" val="1"/>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="dontQueryForUpdate" val="1"/>
  <VALUE name="storeServiceUrl" val="$store/store"/>
  <VALUE name="storeWebsiteUrl" val="$store"/>
</PROPERTIES>
XML

window_answers()
{
    kill -0 "$pid" 2>/dev/null || player_fail "the app ended ($1)"
    python3 "$answers" once "$window" 10 || player_fail "the window did not answer within 10 s ($1)"
}

peak_rss_mb()
{
    echo $(( $(awk '/VmHWM/ { print $2 }' "/proc/$pid/status") / 1024 ))
}

rm -f "$settings"/QVLog_*.log
"$app" &
pid=$!
app_window()
{
    window="$(xdotool search --onlyvisible --pid "$pid" --name '^Quorvantelisk$' 2>/dev/null | head -n 1)"
    [ -n "$window" ]
}
player_wait_for 180 app_window || player_fail "the app's window did not appear"
player_wait_for 60 python3 "$answers" once "$window" 5 || player_fail "the window never answered"
eval "$(xdotool getwindowgeometry --shell "$window")"
editor_x=$X
editor_y=$((Y + HEIGHT - 375))

# --- BROWSE: the library screen opens on the store page, whose catalogue is fetched.
grown=0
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

player_wait_for 60 player_log_has "The store's compressed catalogue could not be read: it nests deeper than 64 levels" \
    || player_fail "the nested catalogue was not reported"
player_wait_for 60 player_log_has "The picture of the store's \"Broken\"" || player_fail "the damaged thumbnail was not reported"
window_answers "the store page with hostile pictures"
"$import" -window root "$shots/store-hostile-page.png"

# --- The first tile (editor 28..205 x 133..310) opens the damaged product's detail dialog.
detail_shown()
{
    "$import" -window root "$shots/store-hostile-detail.png"
    [ "$(player_pixel "$shots/store-hostile-detail.png" $((editor_x + 130)) $((editor_y + 461)))" = "#737373" ]
}
opened=0
for _ in $(seq 1 5); do
    xdotool mousemove $((editor_x + 100)) $((editor_y + 200)) click 1
    player_wait_for 20 detail_shown && { opened=1; break; }
done
[ "$opened" -eq 1 ] || player_fail "the product's detail dialog did not open"
window_answers "the detail dialog of a damaged picture"
player_wait_for 60 player_log_has "A picture of a product's description" || player_fail "the damaged description picture was not reported"

# The dripping thumbnail is still on its way; the window answers all the while.
grep -q "GET /files/drip.png" "$HOME/stub.log" || player_fail "the dripping thumbnail was never asked for"
for _ in 1 2 3; do
    sleep 1
    window_answers "while a thumbnail drips"
done

peak="$(peak_rss_mb)"
[ "$peak" -lt 1024 ] || player_fail "the program took $peak MB"
player_log_has "a file that is a pipe, device or socket" || player_fail "the /dev/zero thumbnail was not refused"
"$import" -window root "$shots/store-hostile-end.png"
echo "the program stayed alive and answering against a hostile store (peak $peak MB)"
player_stop_app
exit 0
