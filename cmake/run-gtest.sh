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
  # A case's lines are kept in an array: joining them into one string grows quadratically with a long case.
  awk '
    function flush(   i) { for (i = 1; i <= n; i++) print block[i] }
    /^\[ RUN      \] / { name = substr($0, 14); n = 1; block[1] = $0; inside = 1; next }
    /^\[       OK \] / && inside { inside = 0; n = 0; next }
    /^\[  FAILED  \] / && inside { flush(); print $0; print ""; inside = 0; n = 0; next }
    /^\[==========\] .* ran\./ { after = 1 }
    inside { block[++n] = $0; next }
    after { print }
    END { if (inside) { printf "[  ENDED   ] in %s, which did not finish:\n", name; flush() } }
  ' "$log"
else
  tail -n 200 "$log"
fi
echo "exit status $status: $*"
exit "$status"
