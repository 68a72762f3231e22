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
#   - SIGTERM ends the program with status 0, the teardown clean.
# usage: simulator_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

send() { /usr/bin/python3 "$scripts/liblo_send.py" 9111 "$@"; }
windowId() { xwininfo -root -tree | awk '/"VORNAapp":/ {print $1; exit}'; }

data="$home/.config/VORNAworks"
log="$data/VORNAlogs/VORNAapp.log"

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

if grep -q -E "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:" "$home/app.out"; then
    fail "the sanitizers reported"
else
    pass "no sanitizer report"
fi

[ "$failures" -eq 0 ] || { tail -n 40 "$log" 2>/dev/null; grep -v "^ALSA" "$home/app.out" | tail -n 40; exit 1; }
exit 0
