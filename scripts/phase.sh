# Sourced by the CI and test scripts: `phase NAME COMMAND...` runs a command and prints how long it took.
phase() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "=== $name"
  "$@" || status=$?
  echo "=== $name: $((SECONDS - start)) s$([ "$status" -eq 0 ] || echo ", failed ($status)")"
  return "$status"
}
