#!/bin/sh
# The README's way of running the program, end to end: the binary started in a temporary
# home folder on the display and in the loopback-only namespace that the test command
# provides (as `unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./start.sh'`
# does by hand), then driven from 127.0.0.1 by python3-liblo:
#   - the window's receive port 9111 is bound;
#   - "/Vq/screen/STAGE1" and "/Vq/Screenshot" write the window's picture, then
#     "/Vq/OfflineEditor" starts the in-process offline editor;
#   - SIGTERM ends the program with status 0;
#   - the log shows the construction ("VORNAapp : 5.6.12 on ...", "CRITICAL: VORNA:app
#     running on ...") and a clean teardown (no handler left running, no sanitizer report).
# usage: readme_start_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

send() { /usr/bin/python3 "$scripts/liblo_send.py" 9111 "$@"; }

log="$home/.config/VORNAworks/VORNAlogs/VORNAapp.log"
shot="$home/.config/VORNAworks/VORNAlogs/VqScreenshot.png"

"$app" > "$home/app.out" 2>&1 &
appPid=$!

if waitFor 'portBound 9111' 600; then
    pass "the window receives on port 9111"
else
    fail "nothing bound port 9111"
fi

# The port is bound before the window's first layout, and a window without a size writes no
# picture: the screenshot is asked for again, up to 20 s in all.
screenshot() {
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        send /Vq/Screenshot && waitFor "[ -s \"$shot\" ]" 20 && return 0
    done
    return 1
}

if send /Vq/screen/STAGE1 && screenshot && [ "$(head -c 4 "$shot" | tail -c 3)" = "PNG" ]; then
    pass "/Vq/screen/STAGE1 and /Vq/Screenshot wrote the window's picture"
else
    fail "no screenshot at $shot"
fi

# Sent after the screenshot: once the window follows the engine on this machine, a peer on
# 127.0.0.1 reads as that engine, which may not ask for service commands.
if send /Vq/OfflineEditor && waitFor 'grep -q "CRITICAL: OfflineEditor Starting" "$log"' 300; then
    pass "/Vq/OfflineEditor started the offline editor"
else
    fail "/Vq/OfflineEditor left no trace in the log"
fi

endWithSigterm 1200

if grep -q "VORNAapp : 5.6.12 on " "$log" && grep -q "CRITICAL: VORNA:app running on " "$log"; then
    pass "the log shows the construction"
else
    fail "the log lacks the construction lines"
fi

if grep -q "GUI-OSC still runs a job" "$log" || grep -q -E "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:" "$home/app.out"; then
    fail "the teardown was not clean"
    cat "$home/app.out"
else
    pass "a clean teardown"
fi

[ "$failures" -eq 0 ] || { tail -n 40 "$log" 2>/dev/null; grep -v "^ALSA" "$home/app.out" | tail -n 60; exit 1; }
exit 0
