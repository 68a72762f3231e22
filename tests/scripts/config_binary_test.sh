#!/bin/sh
# CONFIG through the application binary, with xdotool on the display the test command
# provides (tools/run-with-xvfb.sh), inside the loopback-only namespace, in a temporary home
# folder; judged from screen grabs (PIL), the log and an independent python3-liblo client of
# the engine:
#   - on the offline editor in Admin mode (both asked for on 9111 from this computer) the
#     CHANNELS tab shows mix 1's channel list;
#   - its first row dragged by its handle (the right end of the row) below the next one
#     changes the order that the client of mix 1 then reads from the engine;
#   - the SYSTEM tab shows;
#   - the sanitizers report nothing.
# The places are those of the full-screen window on the test display (1920 x 1080): the tab
# bar's six tabs (CONNECT, CHANNELS, PRESET, SYSTEM, INFO, EXT CTRL) and the rows of 44
# pixels under the list's header. The grabs are kept under VORNA_SNAPSHOT_DIR when it is set.
# usage: config_binary_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

windowId() { xwininfo -root -tree | awk '/"VORNAapp":/ {print $1; exit}'; }
grab() {
    /usr/bin/python3 "$scripts/screen_grab.py" "$home/$1.png" || return 1
    if [ -n "${VORNA_SNAPSHOT_DIR:-}" ]; then
        mkdir -p "$VORNA_SNAPSHOT_DIR" && cp "$home/$1.png" "$VORNA_SNAPSHOT_DIR/config_binary_$1.png"
    fi
    return 0
}
alive() { kill -0 "$appPid" 2>/dev/null; }

"$app" > "$home/app.out" 2>&1 &
appPid=$!
editorStarted() { find "$home" -name VORNAapp.log | head -n 1 | xargs -r grep -q "CRITICAL: OfflineEditor Started"; }
waitForSeconds '[ -n "$(windowId)" ]' 120
waitForSeconds '[ -n "$(ss -Hlun "sport = :9111")" ] && [ -n "$(ss -Hlun "sport = :9110")" ]' 120
/usr/bin/python3 "$scripts/liblo_send.py" 9111 /Vq/control/mode i:40
for attempt in 1 2 3 4 5 6; do
    /usr/bin/python3 "$scripts/liblo_send.py" 9111 /Vq/OfflineEditor
    waitForSeconds editorStarted 10 && break
done
if editorStarted; then
    pass "/Vq/control/mode 40 and /Vq/OfflineEditor on 9111 start the offline editor in Admin mode"
else
    fail "the offline editor did not start on /Vq/OfflineEditor"
fi

# The selected tab is drawn white: "LEFT WIDTH" of each tab's band, then the grab's name.
tabSelected() {
    set -- $1 "$2"
    grab "$3" >/dev/null 2>&1 && /usr/bin/python3 "$scripts/find_colour.py" "$home/$3.png" FFFFFF 6000 "$1" 62 "$2" 58 >/dev/null
}
# A click is repeated until its tab shows selected (a synthetic click can be lost while the
# program's message thread is busy, as a key can), five times at most.
clickTab() {
    for attempt in 1 2 3 4 5; do
        alive || return 1
        xdotool mousemove "$2" 91 click 1
        if waitForSeconds "tabSelected '$1' '$3'" 15; then
            [ "$attempt" -gt 1 ] && echo "note: the tab at $2 was clicked $attempt times"
            return 0
        fi
    done
    return 1
}
channelsTab="430 250" systemTab="965 255"
if clickTab "$channelsTab" 556 channels; then
    pass "CONFIG > CHANNELS shows on the offline editor in Admin mode"
else
    fail "CONFIG > CHANNELS did not show (see channels.png)"
fi

# The order as an independent client of mix 1 reads it: "index of channel 1, index of channel 2".
readOrder() {
    touch "$home/order-go"
    /usr/bin/python3 "$scripts/mix_state_peer.py" 9365 9110 1 "$home/order-go" 30 "pyCF" | tail -n 1 | /usr/bin/python3 -c '
import json, sys
try:
    index = {c[0]: c[1] for c in json.loads(sys.stdin.read()).get("channels", [])}
except ValueError:
    index = {}
print(index.get(1, -1), index.get(2, -1))'
}
# The client may need a few tries while the engine takes its new show.
before="-1 -1"
for attempt in 1 2 3 4 5; do
    before=$(readOrder)
    [ "$before" != "-1 -1" ] && break
done
# CH 1 (the first row, at y 236) held on its handle and let go below CH 2 (y 280), at a
# hand's pace: the pointer rests before the press, between the moves and before the release.
dragFirstRow() {
    xdotool mousemove 1697 236
    sleep 0.5
    xdotool mousedown 1
    sleep 0.5
    for y in 246 256 266 276 286 296; do
        xdotool mousemove 1697 "$y"
        sleep 0.3
    done
    sleep 0.5
    xdotool mouseup 1
}
isChanged() { [ "$1" -gt "$2" ] && [ "$2" -ge 0 ]; }
orderChanged() { isChanged $(readOrder); }
for attempt in 1 2 3; do
    alive || break
    dragFirstRow
    waitForSeconds orderChanged 60 && break
done
# The verdict comes from one answer; a client that got none (the engine busy) asks again.
after="-1 -1"
for attempt in 1 2 3 4 5; do
    after=$(readOrder)
    [ "$after" != "-1 -1" ] && break
done
if [ "$before" = "0 1" ] && isChanged $after; then
    pass "a row dragged by its handle below the next reaches the engine: a client of mix 1 reads $after for channels 1 and 2 (before: $before)"
else
    fail "the drag did not reach the engine: a client of mix 1 read '$before' before and '$after' after (see dragged.png)"
fi
grab dragged

if clickTab "$systemTab" 1094 system; then
    pass "CONFIG > SYSTEM shows"
else
    fail "CONFIG > SYSTEM did not show (see system.png)"
fi

alive && pass "the program runs on after the road"
kill -TERM "$appPid"
waitForSeconds "! kill -0 $appPid" 120 || kill -KILL "$appPid"
wait "$appPid"
status=$?
appPid=""
[ "$status" -eq 0 ] || fail "SIGTERM: status $status"

if grep -E -q "AddressSanitizer|LeakSanitizer|runtime error:" "$home/app.out"; then
    fail "sanitizer report:"
    cat "$home/app.out"
fi

[ "$failures" -eq 0 ] && pass "CONFIG through the binary" && exit 0
echo "$failures failed"
exit 1
