#!/usr/bin/env bash
# Installs what the benchmarks compare against (not a dependency of the program itself).
set -euo pipefail
exec "$(dirname "$0")/../tools/install-dependencies.sh" --bench
