#!/usr/bin/env bash
# The recording plug-in's dynamic symbol table holds its three C functions and nothing else.
set -euo pipefail
symbols=$(nm -D --defined-only "$1" | awk '$2 != "A" { print $3 }' | sort)
expected=$(printf '%s\n' ReelcapPluginCApiRegisterWithRegistrar addVideoFrameBuffer setVideoEncodingPreference | sort)
echo "$symbols"
[[ "$symbols" == "$expected" ]] || { echo "expected exactly: $expected"; exit 1; }
