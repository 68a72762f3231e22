#!/bin/sh
# IP CONNECT in the running binary, in a temporary home folder on the display and in the
# loopback-only namespace that the test command provides:
#   - a scripted processor at 127.0.0.2 (tests/scripts/fake_processor.py, which also holds
#     the in-process engine's port 127.0.0.1:9110, so the window finds no engine of its own);
#   - the address last typed into IP CONNECT ("IP" 127.0.0.2 in the settings file);
#   - Ctrl+Shift+C typed with xdotool opens the IP CONNECT dialog inside the window;
#   - one click on its CONNECT (the last of its four buttons) connects the window to the
#     processor: the processor receives the window's ConnectRequest and SwitchUser, the
#     window connects to its mix 1 and the dialog closes;
#   - SIGTERM ends the program with status 0; the sanitizers report nothing.
# The grabs are kept under VORNA_SNAPSHOT_DIR when it is set.
# usage: ip_connect_binary_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

seedSettings IP=127.0.0.2

grab() {
    /usr/bin/python3 "$scripts/screen_grab.py" "$home/$1.png" >/dev/null 2>&1 || return 1
    [ -n "${VORNA_SNAPSHOT_DIR:-}" ] && mkdir -p "$VORNA_SNAPSHOT_DIR" \
        && cp "$home/$1.png" "$VORNA_SNAPSHOT_DIR/ip_connect_$1.png"
    return 0
}

processor="$home/processor.log"
/usr/bin/python3 "$scripts/fake_processor.py" 127.0.0.2 9110 9110 "$processor" 600 > /dev/null 2>&1 &
processorPid=$!
waitFor "grep -q ready \"$processor\"" 300 || fail "the scripted processor did not start"
# What the processor (not the engine's port) received, by path.
received() { grep '"at": "processor"' "$processor" | grep -c "\"path\": \"$1\""; }

"$app" > "$home/app.out" 2>&1 &
appPid=$!
waitFor 'portBound 9111' 600 && pass "the window receives on port 9111" || fail "nothing bound port 9111"
waitFor '[ -n "$(windowNamed VORNAapp)" ]' 600 || fail "no window VORNAapp appeared"
[ "$(received /VORNAgorvel/control/SwitchUser)" = 0 ] && pass "before IP CONNECT the window has switched to no mix of the processor" \
    || fail "the window switched to the processor before IP CONNECT"

# The dialog: a grey (808080) panel inside the window, with its four buttons (Cancel, Online
# Help, Quick Start Wizard, CONNECT). A shortcut typed before the window takes keys is typed
# again, every 10 s for up to 3 minutes.
dialogShown() { grab dialog && /usr/bin/python3 "$scripts/find_dialog_button.py" "$home/dialog.png" 4 3 >/dev/null; }
for attempt in $(seq 18); do
    id=$(windowNamed VORNAapp)
    [ -n "$id" ] && xdotool windowfocus --sync "$id" 2>/dev/null && xdotool key ctrl+shift+c
    waitForSeconds dialogShown 10 && break
done
dialogShown && pass "Ctrl+Shift+C opens IP CONNECT" || fail "no IP CONNECT dialog after Ctrl+Shift+C (see dialog.png)"

# One click on CONNECT, found on the grab; a first synthetic click into a fresh display can
# be lost, so it is made again while the processor has no SwitchUser.
switched() { [ "$(received /VORNAgorvel/control/SwitchUser)" -gt 0 ]; }
for attempt in 1 2 3 4 5; do
    grab dialog || continue
    at=$(/usr/bin/python3 "$scripts/find_dialog_button.py" "$home/dialog.png" 4 3) || break
    xdotool mousemove $at sleep 0.3 click 1
    if waitFor switched 100; then
        [ "$attempt" -gt 1 ] && echo "note: CONNECT was clicked $attempt times"
        break
    fi
done
if waitFor switched 600; then
    [ "$(received /VORNAgorvel/control/ConnectRequest)" -gt 0 ] \
        && pass "CONNECT connects to 127.0.0.2: the processor receives ConnectRequest and SwitchUser" \
        || fail "the processor got SwitchUser without a ConnectRequest"
else
    fail "one click on CONNECT reached no processor (see dialog.png)"
fi
waitFor 'grep -q "CRITICAL: Connected to Fake Gorvel@127.0.0.2 Output 1" "$log"' 600 \
    && pass "the window is connected to mix 1 of Fake Gorvel at 127.0.0.2" || fail "the window did not log its connection to the processor"
closed() { grab connected && ! /usr/bin/python3 "$scripts/find_dialog_button.py" "$home/connected.png" 4 3 >/dev/null; }
waitFor closed 300 && pass "the dialog is closed" || fail "the dialog stays open after CONNECT (see connected.png)"

endWithSigterm 1800
kill "$processorPid" 2>/dev/null
finishScript 40
