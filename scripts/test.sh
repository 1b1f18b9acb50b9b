#!/usr/bin/env bash
# Installs what is missing, then builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, and
# builds with ThreadSanitizer and runs every test again (presets "asan" and "tsan"; warnings are errors in both).
# Each test program runs as one process; a failure prints the output of the cases that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phase.sh
phase install scripts/install-deps.sh
jobs=$(nproc)
for preset in asan tsan; do
  phase "$preset configure" cmake --preset "$preset"
  phase "$preset build" cmake --build --preset "$preset"
  phase "$preset tests" ctest --preset "$preset" -j "$jobs"
done
