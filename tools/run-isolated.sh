#!/bin/sh
# Runs one test command alone, so that the test command's tests can run side by side: in a
# loopback-only network namespace of its own (its own ports, and its own abstract sockets,
# which the virtual display listens on), with a home, runtime and temporary folder of its own
# (below VORNA_TEST_RUNS, else the temporary folder; removed afterwards), on a private virtual
# display (run-with-xvfb.sh). The command's exit status is the script's.
# usage: run-isolated.sh COMMAND [ARGUMENT...]
set -eu
tools=$(cd "$(dirname "$0")" && pwd)
runs="${VORNA_TEST_RUNS:-${TMPDIR:-/tmp}}"
mkdir -p "$runs"
dir=$(mktemp -d "$runs/run-XXXXXX")
mkdir -m 700 "$dir/home" "$dir/run" "$dir/tmp"
status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" TMPDIR="$dir/tmp" \
    unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$tools/run-with-xvfb.sh" "$@" || status=$?
rm -rf "$dir"
exit $status
