#!/bin/sh
# Runs a command with a private virtual X display (for the interface tests): DISPLAY is
# exported for the command, and Xvfb is stopped by its own process id afterwards. Use inside
# the loopback-only namespace.
set -eu

# Each server compiles its keymap into a file named after its display number, in a folder
# that servers in other namespaces share (/var/lib/xkb or /tmp): two servers of one number
# starting together overwrite each other's keymap and one of them dies. So every server
# takes a number that no other running server of this machine holds: the number's lock file
# stays locked while this script runs and is released by the system when it ends, however
# it ends.
claims=/tmp/vorna-xvfb-displays
mkdir -p "$claims" 2>/dev/null || true
chmod 1777 "$claims" 2>/dev/null || true
display=20
while :; do
    if [ "$display" -gt 5000 ]; then
        echo "Xvfb did not start: no free display number in $claims" >&2
        exit 1
    fi
    if (: >>"$claims/$display.lock") 2>/dev/null; then
        exec 9>>"$claims/$display.lock"
        if flock -n 9; then
            break
        fi
    fi
    display=$((display + 1))
done

displayFile=$(mktemp)
serverLog=$(mktemp)
# Without GLX, which nothing here draws with and whose loading took most of the start.
Xvfb ":$display" -displayfd 3 -nolisten tcp -nolisten unix -extension GLX -screen 0 1920x1080x24 \
    3>"$displayFile" 2>"$serverLog" 9>&- &
xvfbPid=$!
trap 'kill "$xvfbPid" 2>/dev/null || true; wait "$xvfbPid" 2>/dev/null || true; rm -f "$displayFile" "$serverLog"' EXIT

# Xvfb writes its display number once it listens; the bound only ends a server that hangs.
tries=0
while [ ! -s "$displayFile" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 1200 ] || ! kill -0 "$xvfbPid" 2>/dev/null; then
        echo "Xvfb did not start on display :$display (waited $((tries / 10)) s); it printed:" >&2
        cat "$serverLog" >&2
        exit 1
    fi
    sleep 0.1
done

DISPLAY=":$(cat "$displayFile")"
export DISPLAY
status=0
"$@" 9>&- || status=$?
exit $status
