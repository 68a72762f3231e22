#!/usr/bin/env bash
# The data-race run: builds the test runner with ThreadSanitizer in a build folder of its own
# (build-tsan; the framework instrumented too) and runs the stress tests and the road tests
# once each, every one alone in its own loopback-only namespace (tools/run-isolated.sh). Each
# test's output goes to build-tsan/tsan-runs/; the script prints one line per test (its exit
# status and the number of data-race reports) and the reports' first stack lines. It exits
# non-zero when a test failed or a race was reported.
# usage: tools/tsan-test-runs.sh [build folder, default build-tsan]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-tsan}"
jobs="${JOBS:-2}"
logs="$build/tsan-runs"

# The tests where threads meet the most: clients, loads and lifetimes under load, the lock
# time-outs, the job pool that every handler runs on and the receive path that feeds it
# without locks, and every road test (the started application driven end to end).
tests=(
    "Model lifetimes under clients and loads"
    "Device configuration lifetimes"
    "RscUserList lock time-outs"
    "Timed locks and guards"
    "PasswordCheckQueue"
    "VornaThreadPool"
    "OscMessageHandler"
    "Datagram decoding"
    "OSCServer on loopback"
    "Sender to receive server"
)
runner="$build/tests/vorna_tests"

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_TSAN=ON > /dev/null
cmake --build "$build" --parallel "$jobs" --target vorna_tests > "$build/tsan-build.log" 2>&1 \
    || { tail -n 30 "$build/tsan-build.log"; exit 1; }

while IFS=$'\t' read -r category name; do
    case "$name" in *" road") tests+=("$name") ;; esac
done < <(unshare -rn sh -c 'ip link set lo up && exec "$0" --list' "$runner")

mkdir -p "$logs"
# halt_on_error=0: every race of a test is reported, not only its first; second_deadlock_stack
# names both places of a lock-order report; the suppressions name races inside glibc only.
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 history_size=4 suppressions=$(pwd)/tools/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
# One test alone, its output in its own log; TEST_JOBS of them at a time (each in its own
# namespace, home and display, as ./test.sh runs them).
run_one() {
    log="$logs/$(echo "$1" | tr ' /' '__').log"
    status=0
    tools/run-isolated.sh "$runner" --name "$1" --time-limit 1800 > "$log" 2>&1 || status=$?
    echo "$status" > "$log.status"
}
export -f run_one
export runner logs
printf '%s\0' "${tests[@]}" | xargs -0 -n 1 -P "${TEST_JOBS:-4}" bash -c 'run_one "$0"'

failed=0
for name in "${tests[@]}"; do
    log="$logs/$(echo "$name" | tr ' /' '__').log"
    status=$(cat "$log.status" 2>/dev/null || echo 1)
    races=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
    echo "$name: status $status, $races reports, $(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)"
    if [ "$status" -ne 0 ] || [ "$races" -ne 0 ]; then
        failed=1
        grep -A 6 "WARNING: ThreadSanitizer" "$log" | head -n 40 || true
    fi
done
exit $failed
