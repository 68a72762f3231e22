#!/bin/sh
# Runs a command with a private virtual X display (for the interface tests): Xvfb picks a
# free display number itself, DISPLAY is exported for the command, and Xvfb is stopped by
# its own process id afterwards. Use inside the loopback-only namespace.
set -eu

displayFile=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -nolisten unix -screen 0 1920x1080x24 3>"$displayFile" 2>/dev/null &
xvfbPid=$!
trap 'kill "$xvfbPid" 2>/dev/null || true; wait "$xvfbPid" 2>/dev/null || true; rm -f "$displayFile"' EXIT

tries=0
while [ ! -s "$displayFile" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfbPid" 2>/dev/null; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done

DISPLAY=":$(cat "$displayFile")"
export DISPLAY
status=0
"$@" || status=$?
exit $status
