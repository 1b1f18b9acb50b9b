#!/usr/bin/env bash
# The plug-in's dynamic symbol table holds exactly its four C exports.
set -euo pipefail
symbols=$(nm -D --defined-only "$1" | awk '$2 != "A" { print $3 }' | sort)
expected=$(printf '%s\n' ZelkorsdkPluginCApiRegisterWithRegistrar allocateImageBuffer freeImageBuffer getImageFromCamera | sort)
echo "$symbols"
[[ $symbols == "$expected" ]] || { echo "expected exactly: $expected"; exit 1; }
