#!/usr/bin/env bash
# Installs what is missing, builds the application (Release, in build-app) and starts
# VORNAapp with the given arguments. The first window opens without a connection.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-dependencies.sh

BUILD_DIR="${BUILD_DIR:-build-app}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1
JOBS="${JOBS:-$(nproc)}"

# Configured once; later builds re-run the configuration themselves when a build file or
# the set of sources changed, so an up-to-date launch only checks and starts.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD_DIR" --target VORNAapp --parallel "$JOBS"

exec "$BUILD_DIR/src/VORNAapp" "$@"
