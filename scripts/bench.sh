#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs every one of them ("$@" passed on to each).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build/bench}
cmake --preset bench -B "$build"
cmake --build "$build"
for benchmark in "$build"/bench/*_benchmark; do
  [[ -x $benchmark ]] || continue
  echo "== ${benchmark##*/}"
  "$benchmark" "$@"
done
