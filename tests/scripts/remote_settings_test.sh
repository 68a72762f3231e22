#!/bin/sh
# Settings from the network in the real binary, across its restarts, with an HTTP stub on
# 127.0.0.1 that records every request:
#   - "/VORNAapp/control/SetProperty" from 127.0.0.5 (another machine) stores a harmless
#     display preference, never the update server or the web-site address;
#   - the next start fetches nothing (a short wait shows it);
#   - the same update server set from 127.0.0.1 is stored, and the next start fetches
#     "/OTA/updates.ppf" from it;
#   - SIGTERM ends every run with status 0 and the sanitizers report nothing.
# usage: remote_settings_test.sh VORNAapp-binary
set -u

app="$1"
scripts="$(cd "$(dirname "$0")" && pwd)"
. "$scripts/app_script_support.sh"

for name in http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY; do unset "$name"; done

httpPort=$(/usr/bin/python3 -c "
import socket
for p in range(11300, 11400):
    s = socket.socket()
    try:
        s.bind(('127.0.0.1', p)); print(p); break
    except OSError:
        pass
")
mkdir -p "$home/ota/OTA"
printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="App_Linux" val="5.6.12"/></PROPERTIES>\n' > "$home/ota/OTA/updates.ppf"
requests="$home/requests.log"
: > "$requests"
/usr/bin/python3 "$scripts/update_server.py" "$httpPort" "$home/ota" "$requests" > "$home/http.out" 2>&1 &
httpPid=$!
waitFor "grep -q READY \"$home/http.out\"" 100 || fail "the HTTP stub did not start"

source="http://127.0.0.1:$httpPort"
setFrom() { /usr/bin/python3 "$scripts/osc_from.py" "$1" 9111 /VORNAapp/control/SetProperty "$2" "$3" ID-peer; }
settingsHaving() { grep -rl --include='*.ppf' "$1" "$home/.config" 2>/dev/null | head -n 1; }

run=0
startApp() {
    run=$((run + 1))
    "$app" > "$home/app$run.out" 2>&1 &
    appPid=$!
    waitFor 'portBound 9111' 600 || fail "run $run: nothing bound port 9111"
}

#------------------------------------------------------------------------------
startApp
setFrom 127.0.0.5 UpdateServerHost "$source"
setFrom 127.0.0.5 WebSiteAddress "$source/site"
setFrom 127.0.0.5 SlidersPerPage 7
# Sent last, from this machine: once it is stored, the others were handled.
setFrom 127.0.0.1 ExclusiveSolo 1
if waitFor '[ -n "$(settingsHaving ExclusiveSolo)" ]' 600; then
    settings=$(settingsHaving ExclusiveSolo)
    if grep -q 'SlidersPerPage' "$settings"; then
        pass "another machine set the display preference SlidersPerPage"
    else
        fail "SlidersPerPage from 127.0.0.5 was not stored"
    fi
    if grep -q -e 'UpdateServerHost' -e 'WebSiteAddress' "$settings"; then
        fail "another machine set an address the program opens: $(grep -e UpdateServerHost -e WebSiteAddress "$settings")"
    else
        pass "the update server and the web site from 127.0.0.5 were refused"
    fi
else
    fail "the marker from 127.0.0.1 was never stored"
fi
endWithSigterm 300

#------------------------------------------------------------------------------
# A short wait that shows a fetch does not happen: the update check's first step runs a
# second after the start.
startApp
if waitFor '[ -s "$requests" ]' 50; then
    fail "a start after another machine named a server fetched: $(cat "$requests")"
else
    pass "the next start fetched nothing"
fi
setFrom 127.0.0.1 UpdateServerHost "$source"
waitFor '[ -n "$(settingsHaving UpdateServerHost)" ]' 600 && pass "this machine set the update server" \
    || fail "UpdateServerHost from 127.0.0.1 was not stored"
endWithSigterm 300
before=$(wc -l < "$requests")

#------------------------------------------------------------------------------
startApp
if waitFor '[ "$(grep -c "^/OTA/updates.ppf" "$requests")" -gt "$before" ]' 600; then
    pass "the next start fetched /OTA/updates.ppf from the server this machine set"
else
    fail "no request reached the update server: $(cat "$requests")"
fi
endWithSigterm 300

kill "$httpPid" 2>/dev/null
wait "$httpPid" 2>/dev/null

for out in "$home"/app*.out; do
    if grep -q -E "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:" "$out"; then
        fail "sanitizer report in $(basename "$out")"
        grep -v "^ALSA" "$out" | tail -n 60
    fi
done

[ "$failures" -eq 0 ] || { tail -n 40 "$home/.config/VORNAworks/VORNAlogs/VORNAapp.log" 2>/dev/null; exit 1; }
exit 0
