#!/usr/bin/env bash
# A sample host's run (the arguments) against a temporary folder (TMPDIR) of its own: the run leaves that folder as
# it found it, files another user keeps there included; against a temporary folder that cannot be written in, it
# ends with an error line and a non-zero exit.
set -euo pipefail
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
temp="$root/temp"
mkdir "$temp"
# Another user's files, under names a sample host might choose.
for name in zksample-module.bin zksample-kora-0.bin zksample-kora-1.bin zkchannel-sensor.bin; do
  echo "another user's $name" >"$temp/$name"
done
snapshot() { (cd "$temp" && find . | sort && find . -type f -exec md5sum {} + | sort); }
before=$(snapshot)
if ! TMPDIR="$temp" "$@" >"$root/out" 2>&1; then
  cat "$root/out"
  echo "the run failed"
  exit 1
fi
if [ "$(snapshot)" != "$before" ]; then
  diff <(echo "$before") <(snapshot) || true
  echo "the run changed the temporary folder"
  exit 1
fi
touch "$root/file"
if TMPDIR="$root/file" "$@" >"$root/out" 2>&1; then
  echo "the run with a file for its temporary folder succeeded"
  exit 1
fi
if ! grep -q '^error: ' "$root/out"; then
  tail -5 "$root/out"
  echo "the run with a file for its temporary folder wrote no error line"
  exit 1
fi
