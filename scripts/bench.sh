#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs every one of them ("$@" passed on to each).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The recording benchmark compares the plug-in with the ffmpeg command line.
if ! command -v ffmpeg >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ffmpeg
fi
build=${BUILD_DIR:-build/bench}
cmake --preset bench -B "$build"
cmake --build "$build"
for benchmark in "$build"/bench/*_benchmark; do
  [[ -x $benchmark ]] || continue
  echo "== ${benchmark##*/}"
  "$benchmark" "$@"
done
