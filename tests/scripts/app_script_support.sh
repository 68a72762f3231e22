# Shared by the scripts that run the application binary: a temporary home folder with its
# runtime folder, the sanitizer options, pass/fail counting, the clean-up of the started
# program ($appPid), waitFor, and the sends and looks the scripts share. Sourced after `app` and `scripts` are set.
home=$(mktemp -d /tmp/vorna-app-test-XXXXXX)
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run"
unset XDG_CONFIG_HOME
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# The program's data folder, log file and settings file in that home.
data="$home/.config/VORNAworks"
log="$data/VORNAlogs/VORNAapp.log"
settings="$data/Autosave1/VORNAapp.ppf"

failures=0
appPid=""
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

cleanup() {
    if [ -n "$appPid" ] && kill -0 "$appPid" 2>/dev/null; then
        kill -KILL "$appPid" 2>/dev/null
        wait "$appPid" 2>/dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    echo "FAIL: no display (run inside tools/run-with-xvfb.sh)"
    exit 1
fi

# Writes the program's settings file ($settings) as the program stores it, holding the
# given NAME=VALUE pairs.
seedSettings() {
    mkdir -p "$(dirname "$settings")"
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
        for pair in "$@"; do
            printf '  <VALUE name="%s" val="%s"/>\n' "${pair%%=*}" "${pair#*=}"
        done
        printf '</PROPERTIES>\n'
    } > "$settings"
}

# Sends one OSC message with python3-liblo from 127.0.0.1 to the window's port 9111.
send() { /usr/bin/python3 "$scripts/liblo_send.py" 9111 "$@"; }

# Whether some socket of this namespace holds the UDP port $1.
portBound() {
    ! /usr/bin/python3 -c "import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('0.0.0.0', int(sys.argv[1])))" "$1" 2>/dev/null
}

# The id of the first top-level window named $1, if there is one.
windowNamed() { xwininfo -root -tree | awk -v name="\"$1\":" 'index($0, name) {print $1; exit}'; }

# Tries the command $1 up to $2 times, a tenth of a second apart, until it succeeds (a
# bound that grows with the machine's load, as the checks themselves take longer).
waitFor() {
    tries=0
    while ! eval "$1" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -gt "$2" ] && return 1
        sleep 0.1
    done
    return 0
}

# Waits up to $2 seconds of wall time for the command $1 to succeed: the period of a retry
# (a key or click made again when it was lost), which must not stretch with the cost of a
# check such as a screen grab.
waitForSeconds() {
    end=$(($(date +%s) + $2))
    while ! eval "$1" >/dev/null 2>&1; do
        [ "$(date +%s)" -ge "$end" ] && return 1
        sleep 0.1
    done
    return 0
}

# True while some program holds the UDP port $1.
portBound() {
    ! /usr/bin/python3 -c "import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('0.0.0.0', int(sys.argv[1])))" "$1" 2>/dev/null
}

# Sends SIGTERM to the started program and expects it to end with 0 within $1 tenths of a second.
endWithSigterm() {
    kill -TERM "$appPid"
    if waitFor "! kill -0 $appPid" "$1"; then
        wait "$appPid"
        status=$?
        appPid=""
        [ "$status" -eq 0 ] && pass "SIGTERM ended the program with 0" || fail "SIGTERM ended it with $status"
    else
        fail "the program did not end within $(( $1 / 10 )) s of SIGTERM"
    fi
}

# The end of a script: no sanitizer report in the program's output ($home/app.out), then
# status 0, or 1 with the last $1 lines of the log ($log) and of the output.
finishScript() {
    if grep -q -E "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:" "$home/app.out"; then
        fail "the sanitizers reported"
    else
        pass "no sanitizer report"
    fi

    [ "$failures" -eq 0 ] || { tail -n "$1" "$log" 2>/dev/null; grep -v "^ALSA" "$home/app.out" | tail -n 40; exit 1; }
    exit 0
}
