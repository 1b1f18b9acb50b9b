#!/usr/bin/env bash
# Checks every tracked C and C++ source against .clang-format; lists the files that differ and fails if any does.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "$format not found (scripts/install-deps.sh installs it)"; exit 1; }
report=$(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 -r "$format" --dry-run -Werror 2>&1) && exit 0
unformatted=$(grep -e '-Wclang-format-violations' <<<"$report" | cut -d: -f1 | sort -u || true)
if [ -z "$unformatted" ]; then
  echo "$report"
  exit 1
fi
echo "not formatted as .clang-format says (fix with: $format -i <file>):"
sed 's/^/  /' <<<"$unformatted"
exit 1
