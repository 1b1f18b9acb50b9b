#!/usr/bin/env bash
# Installs what is missing, then builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, and
# builds with ThreadSanitizer and runs every test again (presets "asan" and "tsan"; warnings are errors in both).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for preset in asan tsan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$jobs"
done
