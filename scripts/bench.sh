#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs the frame-road benchmark ("$@" passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build/bench}
cmake --preset bench -B "$build"
cmake --build "$build" --target frame_road_benchmark
"$build/bench/frame_road_benchmark" "$@"
