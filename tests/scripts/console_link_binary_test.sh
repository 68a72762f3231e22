#!/bin/sh
# The console link in the running binary, in a temporary home folder on the display and in
# the loopback-only namespace that the test command provides:
#   - the window on its offline editor (asked for with "/Vq/OfflineEditor" on 9111) in Show
#     mode ("/Vq/control/mode" 30), auto mapping chosen earlier ("digiMappingMode" 2 in the
#     settings file);
#   - a DiGiCo console (tests/scripts/fake_console.py, a socket bound to 127.0.0.3:8200)
#     switches its external control on ("/ZX/enable" 1) and announces itself to the window's
#     port 9111: the dialog "DiGiCo CONSOLE DETECTED | IP: 127.0.0.3" opens;
#   - a click on its ACTIVATE with xdotool stores the console and starts the link in Remote
#     mode: the console's translator loads the installed template, asks the console for its
#     name, sizes and socket names, maps console input 5 to processor input 12 (its direct
#     out "VORNA 12") and aux 3 to mix 1, goes active and asks for the send levels;
#   - an independent python3-liblo client of mix 1 (mix_state_peer.py) reads channel 12 named
#     after the console's input 5 from the engine;
#   - SIGTERM ends the program with status 0; the sanitizers report nothing.
# usage: console_link_binary_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"


# Auto mapping, as the EXT CTRL page stores it.
seedSettings digiMappingMode=2

grab() {
    [ -n "${VORNA_SNAPSHOT_DIR:-}" ] && mkdir -p "$VORNA_SNAPSHOT_DIR" \
        && /usr/bin/python3 "$scripts/screen_grab.py" "$VORNA_SNAPSHOT_DIR/console_link_$1.png"
    return 0
}

"$app" > "$home/app.out" 2>&1 &
appPid=$!

waitFor 'portBound 9111 && portBound 9110' 6000 && pass "the window receives on 9111, the engine on 9110" \
    || fail "nothing bound 9111 and 9110"
waitFor '[ -n "$(windowNamed VORNAapp)" ]' 600 || fail "no window VORNAapp appeared"

# The offline editor: asked for again while the log does not tell it started (a datagram
# that arrives before the window listens is lost).
editorStarted() { grep -q "CRITICAL: OfflineEditor Started" "$log"; }
for attempt in 1 2 3 4 5 6; do
    send /Vq/OfflineEditor
    waitFor editorStarted 100 && break
done
editorStarted && pass "the offline editor started" || fail "the offline editor did not start"
waitFor 'grep -q "Switched user" "$log"' 300 || true

# Show mode (30), as the mode button leaves it; the console's dialog offers the link from there.
send /Vq/control/mode i:30
waitFor 'grep -q "name=\"TechnicianMode\" val=\"30\"" "$settings"' 300 || fail "no Show mode"

# The dialog is made as a window of its own and then shown inside the main window: it is
# looked for on the screen, a grey (808080) panel of some 780 x 630 pixels.
dialogShown() {
    /usr/bin/python3 "$scripts/screen_grab.py" "$home/screen.png" >/dev/null 2>&1 \
        && /usr/bin/python3 "$scripts/find_colour.py" "$home/screen.png" 808080 400000 >/dev/null
}
dialogShown && fail "a grey panel before the console announced itself"

/usr/bin/python3 "$scripts/fake_console.py" 127.0.0.3 8200 9111 240 enable > "$home/console.json" 2>&1 &
consolePid=$!

if waitFor dialogShown 900; then
    pass "the console's announcement opens the dialog"
else
    fail "no console-detected dialog within 90 s"
fi
grab dialog

# A click on ACTIVATE (the third of its four buttons: Cancel, Online Help, ACTIVATE,
# WIPE&ACTIVATE), found on the grab. A first synthetic click into a fresh display can be
# lost, so it is clicked again while nothing is stored.
storedConsole() { grep -q 'name="digiIP" val="127.0.0.3"' "$settings" && grep -q 'name="digiPort" val="8200"' "$settings"; }
for attempt in 1 2 3 4 5; do
    /usr/bin/python3 "$scripts/screen_grab.py" "$home/screen.png" >/dev/null 2>&1
    at=$(/usr/bin/python3 "$scripts/find_dialog_button.py" "$home/screen.png" 4 2) || { sleep 1; continue; }
    xdotool mousemove $at click 1
    waitFor storedConsole 50 && break
done
waitFor storedConsole 300 && pass "ACTIVATE stores digiIP 127.0.0.3 and digiPort 8200" || fail "the console was not stored"
waitFor 'grep -q "CRITICAL: Switching to active now! " "$log"' 600 \
    && pass "with the first aux and input received the link goes active" || fail "the link did not go active"

if waitFor "! kill -0 $consolePid" 1800; then
    wait "$consolePid"
    if /usr/bin/python3 - "$home/console.json" <<'PY'
import json, sys
state = json.loads(open(sys.argv[1]).read().strip().splitlines()[-1])
asked = state["asked"]
need = ["/ZX/name/?", "/ZX/size/?", "/ZX/input/5/?", "/ZX/aux/3/?"]
print("asked:", asked[:12], "send requests:", state["sendRequests"])
sys.exit(0 if all(n in asked for n in need) and state["sendRequests"] > 0 else 1)
PY
    then pass "the link asked the console for its name, sizes, input 5, aux 3 and the send levels"
    else fail "the console was not asked what the link needs"; fi
else
    fail "the console was not asked for send levels within 180 s"
    kill "$consolePid" 2>/dev/null
fi
grab linked

grep -q 'name="TechnicianMode" val="90"' "$settings" && pass "the window is in Remote mode (90)" \
    || fail "the link did not switch to Remote mode"

# An independent client of mix 1 reads the engine's channel 12 under the console's name.
go="$home/go"
/usr/bin/python3 "$scripts/mix_state_peer.py" 9381 9110 1 "$go" 300 > "$home/mix.json" 2>&1 &
peerPid=$!
sleep 1
touch "$go"
if waitFor "! kill -0 $peerPid" 1200; then
    wait "$peerPid"
    if /usr/bin/python3 - "$home/mix.json" <<'PY'
import json, sys
state = json.loads(open(sys.argv[1]).read().strip().splitlines()[-1])
names = {c[0]: c[3] for c in state.get("channels", [])}
print("channel 12:", names.get(12))
sys.exit(0 if names.get(12) == "Input 5" else 1)
PY
    then pass "a client of mix 1 reads channel 12 named \"Input 5\" after the console's input 5"
    else fail "channel 12 does not carry the console's name"; tail -n 3 "$home/mix.json"; fi
else
    fail "the mix client did not end"
    kill "$peerPid" 2>/dev/null
fi

endWithSigterm 1200

finishScript 60
