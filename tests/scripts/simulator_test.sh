#!/bin/sh
# The front-panel simulator in the running binary, in a temporary home folder on the display
# and in the loopback-only namespace that the test command provides. A python3-liblo peer
# holds the LED server's port 127.0.0.1:9110 (the in-process engine's port on a desktop, so
# the engine runs without it here):
#   - "SHIFT + CMD + CTL + ALT + C" typed with xdotool (CMD and CTL are Ctrl here; Alt goes
#     down before Shift, which would turn it into Meta) opens the
#     simulator: "/Vq/Vz/Screenshot" sent to the window's port 9111 then writes the eight
#     displays as Lostrepane-1.png ... Lostrepane-8.png;
#   - "/Vq/Vz/OverlayMessage" from 127.0.0.1 puts the overlay up: its picture shows it and the
#     CONFIG LED goes to 0.2;
#   - the peer on 9110 sees the eight displays, their LEDs and the button LEDs re-sent;
#   - on a scripted processor at 127.0.0.2 (which then holds 127.0.0.1:9110 and records the
#     LEDs), the simulator's buttons clicked with xdotool: the pointer entering SOLO only
#     dismisses the overlay, SOLO held 600 ms lights SOLO, a click on MUTE lights MUTE;
#   - SIGTERM ends the program with status 0, the teardown clean.
# usage: simulator_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

windowId() { windowNamed VORNAapp; }

# The peer keeps what arrives and ends 600 messages (12 s of the simulator's re-sends) after
# the overlay is up.
/usr/bin/python3 "$scripts/liblo_receive.py" 9110 600 1200 "$home/peer.ready" "$home/peer.count" > "$home/peer.json" 2>&1 &
peerPid=$!
waitFor "[ -e \"$home/peer.ready\" ]" 300 || fail "the LED peer did not start"

"$app" > "$home/app.out" 2>&1 &
appPid=$!

waitFor 'portBound 9111' 600 && pass "the window receives on port 9111" || fail "nothing bound port 9111"
waitFor '[ -n "$(windowId)" ]' 600 || fail "no window VORNAapp appeared"

grab() {
    [ -n "${VORNA_SNAPSHOT_DIR:-}" ] && mkdir -p "$VORNA_SNAPSHOT_DIR" \
        && /usr/bin/python3 "$scripts/screen_grab.py" "$VORNA_SNAPSHOT_DIR/simulator_$1.png"
    return 0
}
sleep 5
grab window

# Types the shortcut until the simulator answers a screenshot request (a first synthetic key
# into a fresh display can be lost).
opened=""
for attempt in 1 2 3 4 5; do
    id=$(windowId)
    [ -n "$id" ] && xdotool windowfocus --sync "$id" && xdotool key ctrl+alt+shift+c
    send /Vq/Vz/Screenshot
    if waitFor "[ -s \"$data/Lostrepane-8.png\" ]" 50; then
        opened=yes
        break
    fi
done
grab opened
[ -n "$opened" ] && pass "the shortcut opened the simulator; /Vq/Vz/Screenshot wrote its displays" \
                 || fail "no Lostrepane-8.png after the shortcut and /Vq/Vz/Screenshot"

keep() {
    if [ -n "${VORNA_SNAPSHOT_DIR:-}" ]; then
        mkdir -p "$VORNA_SNAPSHOT_DIR"
        for n in 1 2 3 4 5 6 7 8; do cp "$data/Lostrepane-$n.png" "$VORNA_SNAPSHOT_DIR/simulator_$1_$n.png" 2>/dev/null; done
    fi
}
keep start

# The displays as the PNG writer left them: 36 x 24, some of them showing something.
if /usr/bin/python3 - "$data" <<'PY'
import sys
from PIL import Image
inked = 0
for n in range(1, 9):
    im = Image.open("%s/Lostrepane-%d.png" % (sys.argv[1], n)).convert("RGBA")
    assert im.size == (36, 24), im.size
    inked += sum(1 for p in im.getdata() if p[3] > 128)
sys.exit(0 if inked > 0 else 1)
PY
then pass "the display pictures are 36 x 24 and show the mix selection"; else fail "the display pictures are empty or malformed"; fi

rm -f "$data"/Lostrepane-*.png
send /Vq/Vz/OverlayMessage "HELLO" "Error"
send /Vq/Vz/Screenshot
if waitFor "[ -s \"$data/Lostrepane-2.png\" ]" 100; then
    keep overlay
    pass "the overlay's displays written"
    touch "$home/peer.count"
else
    fail "no pictures of the overlay"
fi

touch "$home/peer.count"
waitFor "! kill -0 $peerPid" 6000 || fail "the LED peer did not get 600 messages after the overlay within 10 minutes"

# The simulator's buttons clicked with xdotool, with the window on a scripted processor at
# 127.0.0.2 (tests/scripts/fake_processor.py), which also holds the LED server's port
# 127.0.0.1:9110 and records what arrives there, in order. The simulator lies where the
# window lays it out: across the middle of the window at its top, every position a fraction
# of its width, which the top of its displays (lit red: No Devices, or the overlay) gives.
/usr/bin/python3 "$scripts/screen_grab.py" "$home/simulator.png" >/dev/null 2>&1
buttons=$(/usr/bin/python3 - "$home/simulator.png" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
w, h = image.size
px = image.load()
red = [y for y in range(0, h, 2) for x in range(0, w, 2) if px[x, y][0] > 240 and px[x, y][1] < 16 and px[x, y][2] < 16]
if not red:
    sys.exit(1)
width = min(red) / 0.369
x0 = (w - width) / 2
# The centres of SOLO and MUTE (0.052 x 0.042 of the width).
for fx, fy in ((0.061, 0.463), (0.133, 0.463)):
    print(int(x0 + (fx + 0.026) * width), int((fy + 0.021) * width), end=" ")
PY
) || fail "no simulator on the grab"
set -- $buttons
soloAt="$1 $2"
muteAt="$3 $4"

leds="$home/processor.log"
/usr/bin/python3 "$scripts/fake_processor.py" 127.0.0.2 9110 9110 "$leds" 240 > /dev/null 2>&1 &
processorPid=$!
waitFor "grep -q ready \"$leds\"" 300 || fail "the scripted processor did not start"
send /Vq/control/connect 127.0.0.2 i:1

# The last brightness of a button LED ("Solo", "Mute", "Config") that reached 127.0.0.1:9110.
led() {
    /usr/bin/python3 - "$leds" "$1" <<'PY'
import json, sys
value = ""
for line in open(sys.argv[1]):
    m = json.loads(line)
    if m.get("at") == "engine" and m.get("path") == "/VORNAgorvel/Hardware/LEDs/" + sys.argv[2] and m["args"]:
        value = "%.2f" % m["args"][0]
print(value)
PY
}
mark() { /usr/bin/python3 "$scripts/liblo_send.py" 9110 "/mark/$1"; }
# A press held for $2 seconds at $1, until the LED $3 shows $4 (a first synthetic press into
# a fresh display can be lost: pressed again then).
press() {
    for attempt in 1 2 3; do
        xdotool mousemove $1 mousedown 1 sleep "$2" mouseup 1
        waitFor "[ \"\$(led $3)\" = $4 ]" 30 && return 0
    done
    return 1
}

# Connected, the overlay put up above still stands (an error waits for its OK): every LED
# but CONFIG's dark. While it is shown, a button's next change of state only dismisses it:
# with a mouse that is the pointer entering the button.
waitFor 'grep -q SwitchedUser "$home/app.out" || grep -q SwitchUser "$leds"' 600 \
    || fail "the window did not switch to a mix of the scripted processor"
waitFor '[ "$(led Config)" = 0.20 ] && [ "$(led Mute)" = 0.00 ]' 300 || fail "no overlay LEDs while connected"
mark overlay
# The framework reads the display's events when its connection brings new data, so a move
# that arrived beside a round trip can wait unread until the next event: the pointer moves
# again by one pixel inside SOLO every 2 s, for up to a minute.
set -- $soloAt
entered=no
for step in $(seq 30); do
    xdotool mousemove "$1" $(($2 + step % 2))
    if waitFor '[ "$(led Mute)" = 1.00 ]' 20; then entered=yes; break; fi
done
[ "$entered" = yes ] && pass "connected, the pointer entering SOLO dismisses the overlay (MUTE lit again)" \
    || fail "the overlay stays when the pointer enters SOLO"
mark dismissed

# SOLO held 600 ms: its Down sets the solo push mode, its long press runs at release.
press "$soloAt" 0.6 Solo 1.00 && pass "SOLO held 600 ms lights SOLO" || fail "SOLO held does not light SOLO"
[ "$(led Mute)" = 0.00 ] && pass "and MUTE goes off" || fail "MUTE stays lit beside SOLO"
press "$muteAt" 0.1 Mute 1.00 && [ "$(led Solo)" = 0.00 ] && pass "a click on MUTE lights MUTE and turns SOLO off" \
    || fail "MUTE does not take SOLO's place"

# Between the dismissal's marks SOLO never came on: the overlay was only dismissed.
if /usr/bin/python3 - "$leds" <<'PY'
import json, sys
entries = [json.loads(l) for l in open(sys.argv[1])]
paths = [e.get("path") for e in entries]
between = entries[paths.index("/mark/overlay"):paths.index("/mark/dismissed")]
lit = [e for e in between if e.get("path") == "/VORNAgorvel/Hardware/LEDs/Solo" and e["args"] and e["args"][0] > 0.5]
sys.exit(1 if lit else 0)
PY
then pass "dismissing the overlay set no push mode"; else fail "dismissing the overlay also set the solo mode"; fi
grab clicked
kill "$processorPid" 2>/dev/null
wait "$processorPid" 2>/dev/null

endWithSigterm 1200

wait "$peerPid" 2>/dev/null
if /usr/bin/python3 - "$home/peer.json" <<'PY'
import json, sys
paths = {}
config = []
for line in open(sys.argv[1]):
    line = line.strip()
    if not line.startswith("{"):
        continue
    m = json.loads(line)
    paths[m["path"]] = paths.get(m["path"], 0) + 1
    if m["path"] == "/VORNAgorvel/Hardware/LEDs/Config" and m["args"]:
        config.append(round(m["args"][0], 3))
need = ["/VORNAgorvel/Hardware/DisplayContent%d" % n for n in range(1, 9)]
need += ["/VORNAgorvel/Hardware/LEDs/Display%d" % n for n in range(1, 9)]
need += ["/VORNAgorvel/Hardware/LEDs/" + b for b in ("Groups", "Ch1to8", "Ch9to16", "Ch17to24", "Amb", "Solo", "Mute", "Config")]
missing = [p for p in need if paths.get(p, 0) < 2]
print("missing:", missing, "config:", sorted(set(config)))
sys.exit(0 if not missing and 0.2 in config else 1)
PY
then pass "the LED peer saw every display and LED re-sent, and CONFIG at 0.2 for the overlay"
else fail "the LED peer missed displays or LEDs"; fi

finishScript 40
