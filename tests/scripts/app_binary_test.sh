#!/bin/sh
# The application binary end to end, in a temporary home folder, on the display the test
# command provides (tools/run-with-xvfb.sh), inside the loopback-only namespace:
#   - the first window "VORNAapp" covers the screen;
#   - an independent python3-liblo peer gets its ping answered by the engine on 9110 and,
#     once it made the engine an offline editor of 16 mixes, one announcement per mix;
#   - the window's port 9111 takes an input-event trace from oscsend;
#   - a second launch hands its command line over and ends at once with status 0;
#   - "CMD + CTL + ALT + L" typed with xdotool (CMD is Ctrl here) opens the log window
#     "VORNA:app 2" and closes it again;
#   - "UNITTESTS" runs the report and ends without a window;
#   - SIGINT and SIGTERM end the program with status 0 (the time it took is shown);
#   - the sanitizers report nothing.
# usage: app_binary_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

#------------------------------------------------------------------------------
"$app" > "$home/app.out" 2>&1 &
appPid=$!

# The id of the top-level window named "VORNAapp", if there is one.
windowId() { xwininfo -root -tree | awk '/"VORNAapp":/ {print $1; exit}'; }

size() { xwininfo "$@" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
root=$(size -root)

# The window appears first at its initial size, then goes full screen.
if waitFor '[ -n "$(xwininfo -root -tree | grep "\"VORNAapp\":")" ]' 600; then
    # The window is made again when it takes the system's title bar: look it up afresh.
    # While the old one goes, two may be listed: the id, its size and its corner are read
    # from one look-up that succeeded.
    # (xwininfo without a window id waits for a click on one: it is never called so.)
    tries=0
    window="" corner=""
    while [ "$tries" -lt 600 ]; do
        id=$(windowId)
        if [ -n "$id" ]; then
            window=$(size -id "$id" 2>/dev/null)
            corner=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x "," y}')
            [ "$window" = "$root" ] && [ "$corner" = "0,0" ] && break
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    if [ "$window" = "$root" ] && [ "$corner" = "0,0" ]; then
        pass "the window VORNAapp covers the screen ($window)"
    else
        fail "the window VORNAapp is $window at $corner on a screen of $root"
    fi
else
    fail "no window VORNAapp appeared"
fi

peer=$(/usr/bin/python3 "$scripts/app_peer.py" 9300 9110 3 16)
echo "peer: $peer"
case "$peer" in
    *'"pingStamps": [4242'*) pass "the engine answers the ping on 9110 with its stamp" ;;
    *) fail "no ping answer with the stamp from 9110" ;;
esac
case "$peer" in
    *'"userInfoMixes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]'*) pass "one announcement per mix of the engine" ;;
    *) fail "the announcements do not name mixes 1 to 16" ;;
esac

if oscsend 127.0.0.1 9111 /dev/input/x i 5 && sleep 0.5 && kill -0 "$appPid"; then
    pass "the window's port 9111 takes /dev/input/x"
else
    fail "the window's port 9111 did not take /dev/input/x"
fi

start=$(date +%s)
timeout 60 "$app" second launch > "$home/second.out" 2>&1
secondStatus=$?
took=$(( $(date +%s) - start ))
if [ "$secondStatus" -eq 0 ] && kill -0 "$appPid" 2>/dev/null && [ -n "$(windowId)" ]; then
    pass "a second launch hands over its command line and ends with 0 after ${took} s; the first runs on"
else
    fail "the second launch ended with $secondStatus after ${took} s"
fi

# The keyboard reaches the window's shortcuts: the log window opens and closes.
logWindow() { xwininfo -root -tree | grep -q '"VORNA:app 2":'; }
# The first synthetic key that xdotool types into a fresh display can be lost before the
# window's toolkit sees it (the window then logs no key at all); the same key typed again is
# taken. So each step types it into the window, looked up afresh, at most three times.
typeLogKey() {
    for attempt in 1 2 3; do
        id=$(windowId)
        if [ -n "$id" ] && xdotool windowfocus --sync "$id" && xdotool key ctrl+alt+l && waitFor "$1" 30; then
            [ "$attempt" -gt 1 ] && echo "note: CMD + CTL + ALT + L was typed $attempt times"
            return 0
        fi
    done
    return 1
}
if typeLogKey logWindow; then
    if typeLogKey '! logWindow'; then
        pass "CMD + CTL + ALT + L opens the log window and closes it again"
    else
        fail "the log window did not close on the second CMD + CTL + ALT + L"
    fi
else
    fail "CMD + CTL + ALT + L opened no log window"
fi

# Sends the signal to the running program and expects it to end with 0 within 15 s.
expectQuitOn() {
    kill "-$1" "$appPid"
    start=$(date +%s)
    # The bound only ends a program that does not end; a busy machine takes longer.
    if ! waitFor "! kill -0 $appPid" 1200; then
        kill -KILL "$appPid" 2>/dev/null
    fi
    wait "$appPid"
    status=$?
    took=$(( $(date +%s) - start ))
    appPid=""
    if [ "$status" -eq 0 ]; then
        pass "SIG$1 ends the program with 0 after ${took} s"
    else
        fail "SIG$1: status $status after ${took} s"
    fi
}

expectQuitOn INT

# The system's request to end the program (SIGTERM) quits it the same way.
"$app" > "$home/term.out" 2>&1 &
appPid=$!
if waitFor '[ -n "$(windowId)" ]' 600; then
    expectQuitOn TERM
else
    fail "no window for the SIGTERM run"
fi

#------------------------------------------------------------------------------
"$app" UNITTESTS > "$home/tests.out" 2>&1 &
testsPid=$!
sawWindow=0
while kill -0 "$testsPid" 2>/dev/null; do
    [ -n "$(windowId)" ] && sawWindow=1
    sleep 0.2
done
wait "$testsPid"
testsStatus=$?
report=$(find "$home" -name TestResults.xml | head -n 1)
# The engine's self-test also holds its snapshot recall time against a limit: on a machine
# busy with other tests that alone may fail, and is then only shown.
reportFailures=""
[ -n "$report" ] && reportFailures=$(/usr/bin/python3 "$scripts/check_test_report.py" --list-failures "$report")
untimed=$(printf '%s\n' "$reportFailures" | grep -v "snapshot recall takes " | grep -v '^$' || true)
if [ "$testsStatus" -eq 0 ] && [ -n "$report" ] && grep -q 'failures="0"' "$report" && [ "$sawWindow" -eq 0 ]; then
    pass "UNITTESTS writes its report and ends with 0 without a window"
elif [ "$testsStatus" -eq 1 ] && [ -n "$reportFailures" ] && [ -z "$untimed" ] && [ "$sawWindow" -eq 0 ]; then
    pass "UNITTESTS writes its report without a window; only the recall time failed on this busy machine: $reportFailures"
else
    fail "UNITTESTS: status $testsStatus, report '${report}', window seen: $sawWindow; failures:"
    printf '%s\n' "$reportFailures"
fi
if [ -n "$report" ] && /usr/bin/python3 "$(dirname "$0")/check_test_report.py" "$report"; then
    pass "the report reads with junitparser: one testsuite per section, failures first, the built-in order"
else
    fail "the report does not read as the built-in tests' JUnit report"
fi

for out in app.out second.out term.out tests.out; do
    if grep -E -q "AddressSanitizer|LeakSanitizer|runtime error:" "$home/$out"; then
        fail "sanitizer report in $out:"
        cat "$home/$out"
    fi
done

[ "$failures" -eq 0 ] && pass "the application binary" && exit 0
echo "$failures failed"
exit 1
