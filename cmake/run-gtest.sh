#!/usr/bin/env bash
# Runs a GoogleTest program and prints its summary; when it fails, prints the output of every failed case, of the
# case it ended in when it crashed or hung (aborted after ZK_GTEST_TIMEOUT seconds), and what followed its cases.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
timeout --signal=ABRT --kill-after=10 "${ZK_GTEST_TIMEOUT:-600}" "$@" >"$log" 2>&1
status=$?
if [ "$status" -eq 0 ]; then
  grep -E '^\[(==========|  PASSED  |  SKIPPED )\]' "$log"
  exit 0
fi
if grep -q '^\[ RUN      \] ' "$log"; then
  awk '
    /^\[ RUN      \] / { name = substr($0, 14); block = $0 "\n"; inside = 1; next }
    /^\[       OK \] / && inside { inside = 0; block = ""; next }
    /^\[  FAILED  \] / && inside { printf "%s%s\n\n", block, $0; inside = 0; block = ""; next }
    /^\[==========\] .* ran\./ { after = 1 }
    inside { block = block $0 "\n"; next }
    after { print }
    END { if (inside) printf "[  ENDED   ] in %s, which did not finish:\n%s", name, block }
  ' "$log"
else
  tail -n 200 "$log"
fi
echo "exit status $status: $*"
exit "$status"
