#!/usr/bin/env bash
# The test command's stability under load: full runs of ./test.sh one after another, first
# while a CPU hog keeps every core busy (one busy loop per core, at the tests' own priority),
# then on two cores only (taskset -c 0,1). Stops at the first failed run. Prints one line per
# run (its wall time and the runner's totals) and keeps each run's output in
# $BUILD_DIR/stress-runs/ (BUILD_DIR as ./test.sh has it, build-tests by default).
# usage: tools/stress-test-runs.sh [runs under the hog, default 10] [runs on two cores, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."

hogged="${1:-10}"
twoCore="${2:-3}"
logs="${BUILD_DIR:-build-tests}/stress-runs"
mkdir -p "$logs"

hogs=()
stopHogs() {
    for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
    hogs=()
}
trap stopHogs EXIT

# One run: its log, its wall time and its last line (the totals); false when it failed.
run() {
    local name="$1"; shift
    local log="$logs/$name.log" start=$SECONDS status=0
    "$@" ./test.sh > "$log" 2>&1 || status=$?
    echo "$name: $((SECONDS - start)) s, status $status, $(tail -n 1 "$log")"
    if [ "$status" -ne 0 ]; then
        echo "$name failed; its output: $log" >&2
        grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|Not Run|SEGFAULT|Subprocess aborted)\)' "$log" >&2 || true
        return 1
    fi
}

for core in $(seq "$(nproc)"); do
    sh -c 'while :; do :; done' &
    hogs+=("$!")
done
echo "CPU hog: ${#hogs[@]} busy loops on $(nproc) cores"
for i in $(seq "$hogged"); do
    run "hogged-$i"
done
stopHogs

for i in $(seq "$twoCore"); do
    run "two-cores-$i" taskset -c 0,1
done
echo "all $((hogged + twoCore)) runs green"
