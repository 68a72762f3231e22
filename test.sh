#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test inside a
# loopback-only network namespace.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-dependencies.sh

BUILD_DIR="${BUILD_DIR:-build-tests}"
# Lets checkouts side by side share the compiler cache: paths below the base folder are
# hashed relative, and the working folder that -g writes into the objects is not hashed.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1
JOBS="${JOBS:-$(nproc)}"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_SANITIZE=ON
cmake --build "$BUILD_DIR" --parallel "$JOBS"

# The system broadcasts and joins multicast groups by design: nothing may leave loopback.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# Reports the application would open with the system's viewer stay closed.
export VORNA_NO_SHELL_OPEN=1
# Settings, shows and logs the tests write go to a home of this run's own, so that runs of
# other checkouts at the same time never read them.
TEST_HOME="$(pwd)/$BUILD_DIR/test-home"
rm -rf "$TEST_HOME" && mkdir -p "$TEST_HOME"
status=0
# The interface tests draw on a private virtual display.
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$TEST_HOME" \
    unshare -rn sh -c "ip link set lo up && cd '$BUILD_DIR' && '$(pwd)/tools/run-with-xvfb.sh' ctest --output-on-failure --timeout 1800" || status=$?

# The runner's own closing lines, last, for whoever reads the end of the output: its list of
# failed checks, then its total.
awk '/^Failures:$/ { block = $0 "\n"; inList = 1; next }
     inList && /^  / { block = block $0 "\n"; next }
     inList { inList = 0; list = block }
     END { printf "%s", list }' "$BUILD_DIR"/Testing/Temporary/LastTest.log || true
grep -h -E '^[0-9]+ passed, [0-9]+ failed$' "$BUILD_DIR"/Testing/Temporary/LastTest.log | tail -n 1 || true
exit $status
