#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test, side by side,
# each alone in a loopback-only network namespace of its own (tools/run-isolated.sh).
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-dependencies.sh

BUILD_DIR="${BUILD_DIR:-build-tests}"
# Lets checkouts side by side share the compiler cache: paths below the base folder are
# hashed relative, and the working folder that -g writes into the objects is not hashed.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1
JOBS="${JOBS:-$(nproc)}"
# The tests mostly wait on their threads, peers and sockets (their processor time is about a
# fifth of their wall time): two more than the cores keep them busy (twice as many on two).
TEST_JOBS="${TEST_JOBS:-$(( $(nproc) + 2 ))}"

# Includes only look down the layers (and the check refuses a planted upward include).
python3 tools/check-layers.py --self-test
python3 tools/check-layers.py

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_SANITIZE=ON
cmake --build "$BUILD_DIR" --parallel "$JOBS"

# The framework's modules are built without the sanitizers, so its inlined container code
# does not mark what it writes: the container-overflow check would report our reads of it.
# A freed block waits in a quarantine of 32 MB per process (256 by default) before its memory
# is reused, which still catches a use after free within the last 32 MB freed, and the tests
# touch far fewer fresh pages (page faults took much of the sanitized tests' processor time);
# allocation and free stacks keep 10 frames (30 by default), the error's own stack all of them.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_container_overflow=0:quarantine_size_mb=32:malloc_context_size=10}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# Reports the application would open with the system's viewer stay closed.
export VORNA_NO_SHELL_OPEN=1
# Each test's home, runtime and temporary folders, removed as it ends.
export VORNA_TEST_RUNS="$(pwd)/$BUILD_DIR/test-runs"
rm -rf "$VORNA_TEST_RUNS" && mkdir -p "$VORNA_TEST_RUNS"

# The system broadcasts and joins multicast groups by design: nothing may leave loopback.
# Every test makes a namespace of its own; CTest runs inside one as well.
status=0
unshare -rn sh -c "ip link set lo up && cd '$BUILD_DIR' && exec ctest --output-on-failure --parallel '$TEST_JOBS'" \
    || status=$?

# The slowest tests, every failed check and the runner's totals over all tests, last. The
# tests' times order the next run of this folder, longest first (tests/TestTimes.cmake).
python3 tools/summarize-tests.py --times "$BUILD_DIR/Testing/Temporary/TestTimes.txt" \
    "$BUILD_DIR/Testing/Temporary/LastTest.log" || status=1
exit $status
